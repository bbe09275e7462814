// The book's items of each kind, with the current measurement's curves,
// parameters and the side files of the paper folder.
#include "report/BookCanvas.h"

#include "analysis/MeasurementRecord.h"
#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "report/QtGeometry.h"
#include "report/ReportFiles.h"
#include "report/ToleranceTexts.h"

#include <QImageReader>

#include <algorithm>

namespace rugolens::report {

// Adds all eight series in ItemSeries order, which is what lets Series(TChart2::Profile) and the
// others index them. They start hidden, and CreateItem shows the ones a kind needs.
TChart2* TBookCanvas::CreateChartItem() {
    auto* chart = new TChart2;
    struct SeriesEntry {
        const char* title;
        TRgb colour;
    };
    // the first two and the Rk curve take the chart's default colours
    const SeriesEntry entries[] = {
        {"Profile curve", kRed},     {"Roughness curve", kGreen}, {"MR curve", kRed}, {"Rk curve", kBlue},
        {"Rk curve of 0.5 baseline", kRed}, {"Torrance zone", kRed}, {"high limit", kBlue},
        {"interior limit", kGreen},
    };
    for (const SeriesEntry& s : entries) {
        TChartSeries series;
        series.Title = s.title;
        series.Kind = TSeriesKind::FastLine;
        series.Colour = s.colour;
        series.Visible = false;
        chart->AddSeries(std::move(series));
    }
    const TMeasurementRecord* r = source_.Record;
    // Without a record, or with invalid data, the measured series stay empty; the two limit series
    // are filled in either case.
    if (r && r->DataValid) {
        const double fx = source_.XFactor, fy = source_.YFactor;
        // Each count is clamped to the size of its array, and a negative count gives no points.
        const int total = std::clamp(r->TotalPointCount(), 0, TMeasurementRecord::kProfileCapacity);
        const int evaluated = std::clamp(r->EvaluationCount, 0, TMeasurementRecord::kProfileCapacity);
        const int mrCount = std::clamp(r->MrCurveCount, 0, TMeasurementRecord::kCurveLength);
        const int rkCount = std::clamp(r->RkCurveCount, 0, TMeasurementRecord::kCurveLength);
        const double spacing = r->SampleSpacing();
        TChartSeries& profile = chart->Series(TChart2::Profile);
        profile.Reserve(static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
            profile.Add((r->ProfileOriginX + i * spacing) * fx, fy * r->PrimaryProfile[static_cast<size_t>(i)]);
        TChartSeries& roughness = chart->Series(TChart2::Roughness);
        roughness.Reserve(static_cast<size_t>(evaluated));
        for (int i = 0; i < evaluated; ++i)
            roughness.Add((r->RoughnessOriginX + i * spacing) * fx, fy * r->RoughnessSamples[static_cast<size_t>(i)]);
        for (int i = 0; i < mrCount; ++i)
            chart->Series(TChart2::Mr).Add(r->MrCurve[static_cast<size_t>(i)], 100.0 * i / r->MrCurveCount);
        for (int i = 0; i < rkCount; ++i) {
            // The Rk curve and the baseline Rk curve share RkCurveCount and the same y
            // percentages.
            chart->Series(TChart2::Rk).Add(r->RkCurve[static_cast<size_t>(i)], 100.0 * i / r->RkCurveCount);
            chart->Series(TChart2::BaselineRk).Add(r->BaselineCurve[static_cast<size_t>(i)], 100.0 * i / r->RkCurveCount);
        }
        // lo and hi span the evaluated roughness samples. When nothing was evaluated, both stay 0
        // and the Torrance series lies flat at 0.
        double lo = 0.0, hi = 0.0;
        if (evaluated > 0) {
            const auto first = r->RoughnessSamples.begin();
            const auto [mn, mx] = std::minmax_element(first, first + evaluated);
            lo = *mn;
            hi = *mx;
        }
        // This pairs each MR value with i*(hi-lo)/100; for a span of 4, point 50 lies at y 2. It
        // takes only as many points as both curves have.
        for (int i = 0; i < std::min(rkCount, mrCount); ++i)
            chart->Series(TChart2::Torrance).Add(r->MrCurve[static_cast<size_t>(i)], i * (hi - lo) / 100.0);
    }
    // The high and interior limits are fixed polylines that do not depend on the record.
    for (auto [x, y] : {std::pair{5.0, 0.0}, {90.0, 2.0}, {100.0, 4.0}}) chart->Series(TChart2::HighLimit).Add(x, y);
    for (auto [x, y] : {std::pair{5.0, 0.0}, {10.0, 1.0}, {70.0, 4.0}, {100.0, 8.0}})
        chart->Series(TChart2::InteriorLimit).Add(x, y);

    TChartModel& m = chart->Model();
    m.Appearance.Title.clear();
    m.Appearance.Colour = kWhite;
    m.Appearance.Gradient = false;
    m.Appearance.Bevels = false;
    m.Legend.Visible = true;
    m.Legend.ShadowSize = 0;
    // no series hangs on the right axis of an item
    m.Axis(TAxisId::Right).Visible = false;
    // With zoom off, CanMove lets the mouse drag the chart.
    chart->SetAllowZoom(false);
    chart->Movable = true;
    return chart;
}

// The returned item is tagged with its kind and watched by the book, but the caller must place it
// on a page.
TReportItem* TBookCanvas::CreateItem(int classId) {
    // Fixes both axes to 0..100, with the left axis inverted.
    auto percentAxes = [](TChart2* c) {
        TChartAxis& left = c->Model().Axis(TAxisId::Left);
        left.Automatic = false;
        left.Maximum = 100;
        left.Minimum = 0;
        left.Inverted = true;
        TChartAxis& bottom = c->Model().Axis(TAxisId::Bottom);
        bottom.Automatic = false;
        bottom.Minimum = 0;
        bottom.Maximum = 100;
    };
    auto chartShowing = [&](std::initializer_list<int> series) {
        TChart2* c = CreateChartItem();
        for (int s : series) c->Series(s).Visible = true;
        return c;
    };
    auto textItem = [&](TMemo2* memo) {
        memo->setFrameShape(QFrame::NoFrame);
        memo->Movable = true;
    };
    // The texts the program writes: black on the page, 12 points, not edited.
    auto readOnlyMemo = [&] {
        auto* memo = new TMemo2;
        textItem(memo);
        QFont font(QStringLiteral("MS Serif"));
        font.setPointSize(12);
        memo->setFont(font);
        QPalette p = memo->palette();
        p.setColor(QPalette::Text, Qt::black);
        memo->setPalette(p);
        memo->setReadOnly(true);
        return memo;
    };
    TReportItem* item = nullptr;
    switch (classId) {
    case kProfileChart: item = chartShowing({TChart2::Profile}); break;
    case kRoughnessChart: item = chartShowing({TChart2::Roughness}); break;
    case kProfileAndRoughnessChart: item = chartShowing({TChart2::Profile, TChart2::Roughness}); break;
    case kMrChart: {
        TChart2* c = chartShowing({TChart2::Mr});
        percentAxes(c);
        item = c;
        break;
    }
    case kRkChart:
    case kBaselineRkChart: {
        TChart2* c = chartShowing({classId == kRkChart ? TChart2::Rk : TChart2::BaselineRk});
        percentAxes(c);
        item = c;
        break;
    }
    case kTorranceChart: {
        TChart2* c = chartShowing({TChart2::Torrance, TChart2::HighLimit, TChart2::InteriorLimit});
        c->Model().Axis(TAxisId::Left).Inverted = true;
        item = c;
        break;
    }
    case kParameterTable:
    case kRkText: {
        TMemo2* memo = readOnlyMemo();
        if (classId == kParameterTable) {
            // Without a record, the parameter table gets one empty entry. The Rk text is converted
            // to GBK because Entries hold GBK.
            memo->Entries.push_back(source_.Record ? source_.Record->ParameterText(2, 21) : std::string());
        } else {
            memo->Entries.push_back(Utf8ToGbk(source_.RkText.toStdString()));
        }
        memo->LayoutColumns(1);
        item = memo;
        break;
    }
    case kVerdictText:
    case kStatisticsText: {
        TMemo2* memo = readOnlyMemo();
        // short lines, one under the other, whatever the item's width
        memo->AutoLayout = false;
        const PartJudgement* part = source_.Part ? &*source_.Part : nullptr;
        QStringList lines;
        // Each line is kept twice: as GBK in Entries and as Unicode in the editor's text.
        for (const std::string& line : classId == kVerdictText ? VerdictLines(part) : StatisticsLines(part)) {
            memo->Entries.push_back(Utf8ToGbk(line));
            lines << U(line);
        }
        memo->setPlainText(lines.join(QLatin1Char('\n')));
        item = memo;
        break;
    }
    case kFreeText: {
        // The number is read here but not advanced, so every new free text reads the same file
        // until freeTextNumber_ changes.
        const auto path = source_.PaperFile(std::to_string(freeTextNumber_) + ".bat");
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            Report(QStringLiteral("Cannot open file \"%1\".").arg(QString::fromStdString(path.string())));
            return nullptr;
        }
        auto* memo = new TTextMemo;
        textItem(memo);
        std::string line;
        // Splits the bytes at '\n', dropping a '\r' before it. The loop runs one step past the end
        // to flush the last line, and a trailing newline adds no empty entry: "a\r\nb\n" gives "a"
        // and "b", and an empty file gives none.
        for (size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || bytes[i] == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (i < bytes.size() || !line.empty()) memo->Entries.push_back(line);
                line.clear();
            } else {
                line += bytes[i];
            }
        }
        // The editor shows the whole file converted from GBK, while Entries keep the raw GBK
        // lines.
        memo->setPlainText(U(GbkToUtf8(bytes)));
        item = memo;
        break;
    }
    case kPicture: {
        const auto path = source_.PaperFile("picture.bmp");
        // The reader is made to read BMP, and its error string goes into the report when loading
        // fails.
        QImageReader reader(QString::fromStdString(path.string()), "bmp");
        QImage picture = reader.read();
        if (picture.isNull()) {
            Report(QStringLiteral("Cannot load the picture \"%1\": %2")
                       .arg(QString::fromStdString(path.string()), reader.errorString()));
            return nullptr;
        }
        auto* image = new TEditImage;
        image->Picture = picture;
        item = image;
        break;
    }
    default: return nullptr;
    }
    item->ClassId = classId;
    Watch(item);
    return item;
}

}  // namespace rugolens::report
