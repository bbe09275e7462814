/*
 * Runs a dialog that shows one of two evaluations of the current record: the Rk 0.5-baseline curve
 * with its memo, or the Torrance-zone curve with its limit lines. PrepareRk05curve or PrepareLimit
 * picks the evaluation and clears the chart. ShowMeasurement then runs that evaluation's button
 * handler and refreshes the readout. The button handlers set mode_, and LevelEditChange reads
 * mode_ to choose which readout fills the Rmr and depth edits and the guide series.
 * TRkBaselineChart draws the Rk construction on top of the ordinary chart whenever an evaluation
 * is stored and its first series has points.
 */
#include "charts/RkBaselineWindow.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/UnitTexts.h"
#include "charts/ChartReadouts.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace rugolens {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Every series in this window is kept out of the legend; the legend is hidden as well.
TChartSeries MakeSeries(const char* name, const char* title, TRgb colour) {
    TChartSeries s;
    s.Name = name;
    s.Title = title;
    s.Colour = colour;
    s.ShowInLegend = false;
    return s;
}

QToolButton* Arrow(QWidget* parent, Qt::ArrowType type) {
    auto* b = new QToolButton(parent);
    b->setArrowType(type);
    b->setFixedSize(18, 12);
    return b;
}

QPoint P(TPixel p) { return {p.X, p.Y}; }

// A missing Rt gives 0, and RkConstruction then draws nothing.
double RtOf(const TMeasurementRecord& r) {
    const Tparameter* rt = r.KX160Set.Find(ParameterKind::Rt);
    return rt ? rt->value : 0.0;
}

}  // namespace

// --- the chart ---

void TRkBaselineChart::SetEvaluation(std::optional<RkEvaluation> rk, double rt) {
    // The stored evaluation is what Construction reads on each repaint.
    rk_ = rk;
    rt_ = rt;
    update();
}

std::optional<TRkConstruction> TRkBaselineChart::Construction() {
    // The construction belongs to the baseline curve. When that series (position 0) is hidden or
    // empty, as it is in the Torrance view, nothing is drawn over the chart.
    if (!rk_ || Model().Series.empty()) return std::nullopt;
    const TChartSeries& first = Model().Series.front();
    if (!first.Visible || first.Count() == 0) return std::nullopt;
    return RkConstruction(Layout(), *rk_, rt_);
}

void TRkBaselineChart::paintEvent(QPaintEvent* event) {
    // The chart is drawn first, so the construction lies on top of it.
    TRoughnessChart::paintEvent(event);
    const std::optional<TRkConstruction> c = Construction();
    if (!c) return;
    QPainter painter(this);
    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    // Width 0 gives a cosmetic one-pixel pen.
    painter.setPen(QPen(blue, 0, Qt::DotLine));
    painter.setBrush(QColor(128, 128, 0));
    for (const auto& t : c->Triangles) {
        const QPoint corners[3] = {P(t[0]), P(t[1]), P(t[2])};
        painter.drawPolygon(corners, 3);
    }
    for (const TPixel& d : c->Dots) painter.fillRect(d.X, d.Y, 2, 2, blue);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(blue);
    const QFontMetrics fm(font);
    // drawText places its y on the baseline, so adding the ascent makes label.At the text's
    // top-left corner.
    for (const auto& label : c->Labels) painter.drawText(label.At.X, label.At.Y + fm.ascent(), Q(label.Text));
    painter.setPen(QPen(blue, 0, Qt::DotLine));
    for (const auto& line : c->BlueLines) painter.drawLine(P(line.From), P(line.To));
    painter.setPen(QPen(red, 0, Qt::DotLine));
    for (const auto& line : c->RedLines) painter.drawLine(P(line.From), P(line.To));
}

// --- the window ---

RkBaselineWindow::RkBaselineWindow(QWidget* parent) : QDialog(parent) {
    // The objects keep the names the fields have, so they can be found by name.
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("Rk curve of 0.5 baseline"));
    resize(659, 459);

    auto* toolbar = new QToolBar(this);
    ToolButton1 = new QToolButton(toolbar);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Evaluate again"));
    ToolButton1->setToolTip(QStringLiteral("Rk curve of 0.5 baseline"));
    ToolButton2 = new QToolButton(toolbar);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setText(QStringLiteral("Draw again"));
    ToolButton2->setToolTip(QStringLiteral("Torrance zone"));
    // A tool bar hides its widgets through their actions.
    button1Action_ = toolbar->addWidget(ToolButton1);
    button2Action_ = toolbar->addWidget(ToolButton2);
    button1Action_->setVisible(false);
    button2Action_->setVisible(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFixedHeight(52);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    Chart1 = new TRkBaselineChart(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    TChartModel& model = Chart1->Model();
    model.Legend.Visible = false;
    model.Appearance.Margins = {10.0, 5.0, 15.0, 10.0};
    // Both axes start fixed at 0 .. 100. The evaluations change the titles and, for the Torrance
    // zone, the left range.
    for (TAxisId id : {TAxisId::Bottom, TAxisId::Left}) {
        TChartAxis& axis = model.Axis(id);
        axis.Automatic = false;
        axis.Minimum = 0.0;
        axis.Maximum = 100.0;
    }
    model.Axis(TAxisId::Right).Visible = false;
    // Series positions follow this order: 0 baseline curve, 1 Torrance curve, 2 guide, 3 upper
    // limit, 4 lower limit. ClearSeries and the handlers address the series by these positions.
    Chart1->AddSeries(MakeSeries("Series1", "Rk curve of 0.5 baseline", kRed));
    Chart1->AddSeries(MakeSeries("Series2", "Torrance zone", kGreen));
    Chart1->AddSeries(MakeSeries("Series3", "", TRgb{128, 64, 0}));
    Chart1->AddSeries(MakeSeries("Series4", "up", kFuchsia));
    Chart1->AddSeries(MakeSeries("Series5", "down", kBlue));

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    // Builds a stacked up/down pair and returns the pointers through the references, so the fields
    // are set before the connections below.
    auto upDown = [panel](QToolButton*& up, QToolButton*& down) {
        auto* box = new QWidget(panel);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        up = Arrow(box, Qt::UpArrow);
        down = Arrow(box, Qt::DownArrow);
        v->addWidget(up);
        v->addWidget(down);
        return box;
    };
    // The level starts at 50 % and the step at 5.
    LevelEdit = new QLineEdit(QStringLiteral("50"), panel);
    LevelEdit->setObjectName(QStringLiteral("LevelEdit"));
    DepthLabel = new QLabel(QStringLiteral("C: um"), panel);
    DepthLabel->setObjectName(QStringLiteral("DepthLabel"));
    DepthEdit = new QLineEdit(panel);
    DepthEdit->setObjectName(QStringLiteral("DepthEdit"));
    DepthEdit->setReadOnly(true);
    RatioEdit = new QLineEdit(panel);
    RatioEdit->setObjectName(QStringLiteral("RatioEdit"));
    StepEdit = new QLineEdit(QStringLiteral("5"), panel);
    StepEdit->setObjectName(QStringLiteral("StepEdit"));
    for (QLineEdit* e : {LevelEdit, RatioEdit, DepthEdit, StepEdit}) e->setFixedWidth(70);
    grid->addWidget(new QLabel(QStringLiteral("C: %Rt"), panel), 0, 0);
    grid->addWidget(LevelEdit, 0, 1);
    grid->addWidget(upDown(LevelUpDownUp, LevelUpDownDown), 0, 2);
    grid->addWidget(DepthLabel, 1, 0);
    grid->addWidget(DepthEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Rmr: %"), panel), 2, 0);
    grid->addWidget(RatioEdit, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Step:"), panel), 3, 0);
    grid->addWidget(StepEdit, 3, 1);
    grid->addWidget(upDown(StepUpDownUp, StepUpDownDown), 3, 2);
    grid->setRowStretch(4, 1);

    auto* body = new QHBoxLayout;
    body->addWidget(Chart1, 1);
    body->addWidget(panel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(toolbar);
    layout->addWidget(Memo1);
    layout->addLayout(body, 1);

    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    // This fires on every change, including the setText in LevelUpDownClick, so stepping the level
    // also refreshes the readout.
    connect(LevelEdit, &QLineEdit::textChanged, this, [this] { LevelEditChange(); });
    connect(LevelUpDownUp, &QToolButton::clicked, this, [this] { LevelUpDownClick(true); });
    connect(LevelUpDownDown, &QToolButton::clicked, this, [this] { LevelUpDownClick(false); });
    connect(StepUpDownUp, &QToolButton::clicked, this, [this] { StepUpDownClick(true); });
    connect(StepUpDownDown, &QToolButton::clicked, this, [this] { StepUpDownClick(false); });

    // By default an error opens a modal message box. Report does nothing when the handler is
    // empty.
    reportError_ = [this](const QString& text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };
}

// Only the pointer is kept, so the record must stay valid for as long as the window evaluates or
// reads it.
void RkBaselineWindow::SetRecord(TMeasurementRecord* record) { record_ = record; }

void RkBaselineWindow::Report(const QString& text) {
    if (reportError_) reportError_(text);
}

void RkBaselineWindow::ClearSeries() {
    // Clears every series, the guide included. It also drops the evaluation, so the construction
    // disappears together with the curve.
    for (int i = BaselineSeries; i <= LowerLimitSeries; ++i) Chart1->Series(i).Clear();
    Chart1->SetEvaluation(std::nullopt, 0.0);
    Chart1->update();
}

void RkBaselineWindow::PrepareRk05curve() {
    setWindowTitle(QStringLiteral("Rk curve of 0.5 baseline"));
    button2Action_->setVisible(false);
    button1Action_->setVisible(true);
    Memo1->setVisible(true);
    // ShowMeasurement reads this flag to choose which evaluation to run.
    limitPrepared_ = false;
    ClearSeries();
}

void RkBaselineWindow::ShowMeasurement() {
    // Only a DataValid of exactly 1 counts here, while the handlers accept any nonzero value.
    if (!record_ || record_->DataValid != 1) return;
    // The evaluation runs first because it clears the guide; LevelEditChange then redraws the
    // guide and the edits for the current level.
    limitPrepared_ ? ToolButton2Click() : ToolButton1Click();
    LevelEditChange();
}

void RkBaselineWindow::PrepareLimit() {
    setWindowTitle(QStringLiteral("Torrance zone"));
    button1Action_->setVisible(false);
    Memo1->setVisible(false);
    button2Action_->setVisible(true);
    limitPrepared_ = true;
    ClearSeries();
}

void RkBaselineWindow::ToolButton1Click() {
    // The mode is set even when nothing is built, so the readout switches to the baseline arrays
    // at once.
    mode_ = TRkWindowMode::RkBaseline;
    if (!record_) return;
    const std::optional<TBaselineResult> baseline = BuildBaseline(*record_);
    if (!baseline) return;
    TMeasurementRecord& r = *record_;
    TChartModel& model = Chart1->Model();
    TChartAxis& left = model.Axis(TAxisId::Left);
    left.Inverted = true;
    left.Automatic = false;
    left.Minimum = 0.0;
    left.Maximum = 100.0;
    left.Title = "C:%";
    TChartAxis& bottom = model.Axis(TAxisId::Bottom);
    bottom.Title = "Rmr:%";
    bottom.Automatic = false;
    bottom.Minimum = 0.0;
    bottom.Maximum = 100.0;
    // The right axis reads the depth at the left axis's level, in the unit
    // of the readout.
    TChartAxis& right = model.Axis(TAxisId::Right);
    right.Inverted = true;
    right.Automatic = false;
    right.Minimum = 0.0;
    // The span is in profile units, so it is converted to the height unit shown in the depth edit.
    right.Maximum = ProfileUnitsToHeight(baseline->Span, HeightUnitOf(r.UnitSystem));
    right.Visible = true;
    std::string unit;
    r.HeightUnitText(unit);
    DepthLabel->setText(QStringLiteral("C:") + Q(unit));
    model.Appearance.Margins.Left = 10.0;
    model.Appearance.Margins.Right = 15.0;

    // Clearing happens after BuildBaseline, so the record already holds the new curve when it is
    // loaded.
    ClearSeries();
    TChartSeries& curve = Chart1->Series(BaselineSeries);
    for (const TChartPoint& p : BaselineCurvePoints(r)) curve.Add(p.x, p.y);

    const RkEvaluation rk = EvaluateBaseline(r);
    const std::array<std::string, 2> lines = RkMemoLines(rk, unit);
    Memo1->setPlainText(Q(lines[0]) + QLatin1Char('\n') + Q(lines[1]));
    // Set last, so the repaint finds the new curve in series 0 and draws the construction over it.
    Chart1->SetEvaluation(rk, RtOf(r));
}

void RkBaselineWindow::ToolButton2Click() {
    mode_ = TRkWindowMode::TorranceZone;
    if (!record_ || !record_->DataValid) return;
    TMeasurementRecord& r = *record_;
    std::string system;
    r.UnitSystemText(system);
    std::string unit;
    r.HeightUnitText(unit);
    TChartModel& model = Chart1->Model();
    TChartAxis& left = model.Axis(TAxisId::Left);
    left.Inverted = true;
    // The zone's limits follow the tester's unit setting; so does their axis.
    left.Title = "C(" + std::string(UnitTextsFor(r.Conditions.Unit).Height) + ")";
    TChartAxis& bottom = model.Axis(TAxisId::Bottom);
    bottom.Title = "Rmr:%";
    DepthLabel->setText(QStringLiteral("C:") + Q(unit));

    ClearSeries();
    const std::optional<TTorranceResult> zone = BuildTorranceCurve(r);
    if (!zone) {  // nothing to draw the zone over
        Chart1->update();
        return;
    }
    // The right and left axes get the same 0 .. span range, so both read the same depth.
    TChartAxis& right = model.Axis(TAxisId::Right);
    right.Inverted = true;  // beside the left axis, depth down
    right.Automatic = false;
    right.Minimum = 0.0;
    right.Maximum = zone->Span;
    right.Visible = true;
    left.Automatic = false;
    left.Minimum = 0.0;
    left.Maximum = zone->Span;
    model.Appearance.Margins.Left = 10.0;
    model.Appearance.Margins.Right = 15.0;

    TChartSeries& curve = Chart1->Series(TorranceSeries);
    for (const TChartPoint& p : TorranceCurvePoints(r, zone->Span)) curve.Add(p.x, p.y);
    // The limit lines appear only for the two unit-system texts that TorranceLimits recognises.
    if (const std::optional<TTorranceLimits> limits = TorranceLimits(system)) {
        for (const TChartPoint& p : limits->Up) Chart1->Series(UpperLimitSeries).Add(p.x, p.y);
        for (const TChartPoint& p : limits->Down) Chart1->Series(LowerLimitSeries).Add(p.x, p.y);
    }
    Chart1->update();
}

void RkBaselineWindow::LevelEditChange() {
    // Any text that ParseNumber rejects raises the error report, once for each edit of the field,
    // and leaves the edits and guide as they were.
    const std::optional<double> c = ParseNumber(LevelEdit->text().toStdString());
    if (!c) {
        Report(QStringLiteral("'%1' is not a valid number").arg(LevelEdit->text()));
        return;
    }
    // Without a record nothing is read. The check comes after the parse, so invalid text is still
    // reported.
    if (!record_) return;
    const TRkReadout readout =
        mode_ == TRkWindowMode::RkBaseline ? BaselineReadout(*record_, *c) : TorranceReadout(*record_, *c);
    RatioEdit->setText(Q(readout.Ratio));
    DepthEdit->setText(Q(readout.Height));
    TChartSeries& guide = Chart1->Series(GuideSeries);
    // Replaces the previous guide instead of adding to it.
    guide.Clear();
    for (const TChartPoint& p : readout.Guide) guide.Add(p.x, p.y);
    Chart1->update();
}

void RkBaselineWindow::LevelUpDownClick(bool up) {
    const std::optional<double> step = ParseNumber(StepEdit->text().toStdString());
    const std::optional<double> c = ParseNumber(LevelEdit->text().toStdString());
    if (!step || !c) {
        // When both fields are invalid, only the step text is named.
        Report(QStringLiteral("'%1' is not a valid number").arg(!step ? StepEdit->text() : LevelEdit->text()));
        return;
    }
    // Changing the text fires LevelEditChange, which refreshes the readout for the new level.
    LevelEdit->setText(Q(FormatFixed(StepLevel(*c, *step, up), 0, 2)));
}

void RkBaselineWindow::StepUpDownClick(bool up) {
    const std::optional<double> step = ParseNumber(StepEdit->text().toStdString());
    if (!step) {
        Report(QStringLiteral("'%1' is not a valid number").arg(StepEdit->text()));
        return;
    }
    // Only the step changes; the level and readout stay as they were until the next level click.
    StepEdit->setText(Q(FormatFixed(StepStep(*step, up), 0, 2)));
}

}  // namespace rugolens
