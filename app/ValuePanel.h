// The value panel at the right of the main window: the date of the
// measurement, the workpiece's tolerance with the part's verdict, and one row
// per roughness value (Ra .. Rmax), those beyond the tolerance marked.
#pragma once

#include "analysis/Parameters.h"

#include <QWidget>

#include <filesystem>
#include <utility>
#include <vector>

class QLabel;

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::app {

class TAbValueInd;

// The object name of the value panel's row that shows `kind`; null when the
// panel has none.
const char* ValueRowName(ParameterKind kind);
class TolerancePanel;

class TValuePanel final : public QWidget {
    Q_OBJECT
public:
    // `dataDir` keeps the tolerance of each workpiece.
    explicit TValuePanel(const std::filesystem::path& dataDir, QWidget* parent = nullptr);

    // Shows the record's date and values, each in the unit of the record's
    // numbers, and takes the measurement into the part's series.
    void Show(const TMeasurementRecord& record);

    // The rows in panel order (Ra .. Rmax).
    std::vector<TAbValueInd*> Rows() const;
    // The row of `kind`; null when the panel has none.
    TAbValueInd* Row(ParameterKind kind) const;
    TolerancePanel& Tolerances() const { return *tolerances_; }
    QString Date() const;

private:
    QLabel* date_;
    TolerancePanel* tolerances_;
    std::vector<std::pair<ParameterKind, TAbValueInd*>> rows_;
};

}  // namespace rugolens::app
