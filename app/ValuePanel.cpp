#include "app/ValuePanel.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/UnitTexts.h"
#include "app/TolerancePanel.h"
#include "app/ValueIndicator.h"
#include "files/DateTimeText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace rugolens::app {

namespace {

enum class UnitOf { Height, Length, PeakDensity, Percent, None };

struct RowEntry {
    const char* objectName;
    const char* shown;
    ParameterKind kind;
    UnitOf unit;
    int decimals;
};

// Panel order. Ry and Rmax are the tester's own values of them, as the
// report, the file and the database hold them.
constexpr RowEntry kRows[] = {
    {"AbValueInd_Ra", "Ra", ParameterKind::Ra, UnitOf::Height, 3},
    {"AbValueInd_Rz", "Rz", ParameterKind::Rz, UnitOf::Height, 3},
    {"AbValueInd_Rt", "Rt", ParameterKind::Rt, UnitOf::Height, 3},
    {"AbValueInd_Rq", "Rq", ParameterKind::Rq, UnitOf::Height, 3},
    {"AbValueInd_Rp", "Rp", ParameterKind::Rp, UnitOf::Height, 3},
    {"AbValueInd_Rv", "Rv", ParameterKind::Rv, UnitOf::Height, 3},
    {"AbValueInd_R3z", "R3z", ParameterKind::R3z, UnitOf::Height, 3},
    {"AbValueInd_R3y", "R3y", ParameterKind::Ryy, UnitOf::Height, 3},
    {"AbValueInd_Rzjis", "Rz(JIS)", ParameterKind::RzJIS, UnitOf::Height, 3},
    {"AbValueInd_Rs", "Rs", ParameterKind::S, UnitOf::Length, 3},
    {"AbValueInd_Rsm", "Rsm", ParameterKind::Sm, UnitOf::Length, 3},
    {"AbValueInd_Rsk", "Rsk", ParameterKind::Sk, UnitOf::None, 3},
    {"AbValueInd_Rku", "Rku", ParameterKind::Rku, UnitOf::None, 3},
    {"AbValueInd_Rpc", "Rpc", ParameterKind::Rpc, UnitOf::PeakDensity, 1},
    {"AbValueInd_Rk", "Rk", ParameterKind::Rk, UnitOf::Height, 3},
    {"AbValueInd_Rpk", "Rpk", ParameterKind::Rpk, UnitOf::Height, 3},
    {"AbValueInd_Rvk", "Rvk", ParameterKind::Rvk, UnitOf::Height, 3},
    {"AbValueInd_Mr1", "Mr1", ParameterKind::mr1, UnitOf::Percent, 1},
    {"AbValueInd_Mr2", "Mr2", ParameterKind::mr2, UnitOf::Percent, 1},
    {"AbValueInd_RyJIS", "Ry", ParameterKind::Ryi, UnitOf::Height, 3},
    {"AbValueInd_Rmax", "Rmax", ParameterKind::Rmax, UnitOf::Height, 3},
};

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString UnitText(UnitOf unit, const TUnitTexts& units) {
    switch (unit) {
        case UnitOf::Height: return Text(units.Height);
        case UnitOf::Length: return Text(units.Length);
        case UnitOf::PeakDensity: return Text(units.PeakDensity);
        case UnitOf::Percent: return Text(units.Percent);
        case UnitOf::None: break;
    }
    return {};
}

}  // namespace

TValuePanel::TValuePanel(const std::filesystem::path& dataDir, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel3"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);
    date_ = new QLabel(QStringLiteral("No measurement"), this);
    date_->setObjectName(QStringLiteral("VrLabel_date"));
    date_->setAlignment(Qt::AlignCenter);
    QFont df = date_->font();
    df.setBold(true);
    df.setPointSizeF(df.pointSizeF() * 1.15);
    date_->setFont(df);
    layout->addWidget(date_);
    // It marks the rows below by their object names.
    tolerances_ = new TolerancePanel(dataDir, this, this);
    layout->addWidget(tolerances_);

    // The units before any measurement: the metric ones.
    for (const RowEntry& entry : kRows) {
        const QString unit =
            entry.unit == UnitOf::PeakDensity ? QStringLiteral("/mm") : UnitText(entry.unit, kMetricUnitTexts);
        auto* row = new TAbValueInd(QString::fromLatin1(entry.shown), unit, entry.decimals, this);
        row->setObjectName(QString::fromLatin1(entry.objectName));
        layout->addWidget(row);
        rows_.emplace_back(entry.kind, row);
    }
    layout->addStretch(1);
}

void TValuePanel::Show(const TMeasurementRecord& record) {
    date_->setText(Text(FormatDateTime(record.MeasuredAt)));
    const TUnitTexts& units = UnitTextsFor(record.UnitSystem);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Tparameter* p = record.ISOSet.Find(kRows[i].kind);
        if (!p) p = record.KX160Set.Find(kRows[i].kind);
        if (!p) continue;
        rows_[i].second->SetValue(p->value);
        rows_[i].second->SetUnit(UnitText(kRows[i].unit, units));
    }
    if (const Tparameter* ra = record.ISOSet.Find(ParameterKind::Ra)) Row(ParameterKind::Ra)->SetName(Text(ra->label));
    tolerances_->MeasurementShown(record);
}

const char* ValueRowName(ParameterKind kind) {
    for (const RowEntry& row : kRows)
        if (row.kind == kind) return row.objectName;
    return nullptr;
}

std::vector<TAbValueInd*> TValuePanel::Rows() const {
    std::vector<TAbValueInd*> rows;
    for (const auto& [kind, row] : rows_) rows.push_back(row);
    return rows;
}

TAbValueInd* TValuePanel::Row(ParameterKind kind) const {
    for (const auto& [k, row] : rows_)
        if (k == kind) return row;
    return nullptr;
}

QString TValuePanel::Date() const {
    return date_->text();
}

}  // namespace rugolens::app
