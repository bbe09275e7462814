// The tolerance of the workpiece being measured, beside the main window's
// values: a workpiece box, the tolerance as the drawing writes it, the
// verdict over the part's measurements and a "New part" button.
//
// The part's series is every measurement shown since the workpiece was
// chosen or "New part" was pressed, in the order shown: from the tester,
// from a file or from the database alike. A measurement shown again (the
// same time, profile and values, as after a unit change) is not counted
// twice. Changing the tolerance judges the same series again: correcting a
// typing error does not lose the part's measurements.
//
// The tolerance of each workpiece is remembered in Recent.ini of the data
// directory, section [Tolerances]: Workpiece = the workpiece chosen last,
// NameN / ToleranceN = a workpiece and its tolerance, N = 1, 2, ... the most
// recently used first (UTF-8).
#pragma once

#include "analysis/PartCheck.h"

#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rugolens {
class InputInformationDialog;
class TMeasurementRecord;
}  // namespace rugolens

namespace rugolens::app {

class TolerancePanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRememberedWorkpieces = 50;

    // `valueDisplay` holds the value indicators (found by their object names,
    // AbValueInd_Ra ...) that are marked when they exceed an item.
    TolerancePanel(std::filesystem::path dataDir, QWidget* valueDisplay, QWidget* parent = nullptr);

    QComboBox* Workpiece;   // editable; the workpieces remembered
    QLineEdit* Tolerance;   // "Ra 0.8", "U Rz max 6.3; L Ra 0.2"
    QPushButton* NewPart;   // "New part"
    QLabel* Verdict;        // "Pass" green, "Fail" red, "More: measure 3 more" amber
    QLabel* Details;        // the parser's message, or the part and each item's verdict

    // The measurement the window shows now: taken into the part's series and
    // its values that exceed an item marked.
    void MeasurementShown(const TMeasurementRecord& record);
    // Starts a new part: an empty series, no marks.
    void StartNewPart();
    // Chooses a workpiece as the user would: its remembered tolerance comes
    // back and a new part starts.
    void ChooseWorkpiece(const QString& name);

    // The tolerance as written when it can be read, else empty.
    QString ToleranceText() const;
    QString WorkpieceName() const;
    int PartSize() const { return static_cast<int>(series_.size()); }
    // The part judged against the tolerance; none without a readable one.
    std::optional<PartJudgement> Judgement() const;

    // Gives the input window of the database the workpiece and its tolerance
    // to store with the measurement.
    void HandToInputWindow(InputInformationDialog& input) const;

private:
    struct Shown {
        double measuredAt = 0;
        size_t profileHash = 0;
        MeasurementValues metric;  // to know it again after a unit change
    };
    void ToleranceEdited();
    void Remember();
    void Judge();
    void Mark(const std::vector<std::string>& exceededItems);
    void ShowVerdict(const QString& text, const QColor& background, const QColor& foreground);

    std::filesystem::path dataDir_;
    QPointer<QWidget> valueDisplay_;
    std::optional<ToleranceLimits> tolerance_;
    std::vector<MeasurementValues> series_;  // in the unit system of the first
    std::vector<Shown> shown_;               // one per entry of series_
    int lastShown_ = -1;                     // the entry the window shows, or -1
    QHash<QWidget*, QPalette> marked_;       // indicators marked, with their own palette
    QString workpiece_;                      // the workpiece in force
    bool chosen_ = false;                    // a workpiece (perhaps none) was taken in
};

}  // namespace rugolens::app
