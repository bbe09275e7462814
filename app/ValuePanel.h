// The value panel at the right of the main window: the date of the
// measurement over one row per roughness value (Ra .. Rmax). A row can be
// marked, with a note as its tooltip, and a verdict line shown under the
// date: the places where a judgement of the values would appear.
#pragma once

#include "analysis/Parameters.h"

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::app {

class TAbValueInd;

class TValuePanel final : public QWidget {
    Q_OBJECT
public:
    explicit TValuePanel(QWidget* parent = nullptr);

    // Shows the record's date and values, each in the unit of the record's
    // numbers.
    void Show(const TMeasurementRecord& record);

    // The rows in panel order (Ra .. Rmax).
    std::vector<TAbValueInd*> Rows() const;
    // The row of `kind`; null when the panel has none.
    TAbValueInd* Row(ParameterKind kind) const;
    // Marks the row of `kind` (or takes the mark off), `note` as its tooltip.
    void MarkRow(ParameterKind kind, bool marked, const QString& note = {});
    // A line under the date; hidden while empty.
    void SetVerdict(const QString& text);
    QString Date() const;

private:
    QLabel* date_;
    QLabel* verdict_;
    std::vector<std::pair<ParameterKind, TAbValueInd*>> rows_;
};

}  // namespace rugolens::app
