// The parameter output window ParameterOutputDialog ("Output parameters"): the first and
// the end ID of the range, chosen from the stored IDs or typed, a progress
// bar, and "Output", which writes the workbook to a file the user chooses and
// opens it with the desktop's program for it.
#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QProgressBar;

namespace rugolens {

class MeasurementDatabase;
class WindowBoxes;

class ParameterOutputDialog : public QDialog {
    Q_OBJECT
public:
    ParameterOutputDialog(MeasurementDatabase& db, QWidget* parent = nullptr, WindowBoxes* boxes = nullptr);

    // Fills both lists with the stored IDs, in the order they were added.
    void Refresh();
    // Writes the range to `path`; true when the workbook was written.
    bool Output(const QString& path);

    // Where the workbook goes (a file dialog by default) and what opens it
    // (the desktop's program by default); tests put in their own.
    std::function<QString()> chooseFile;
    std::function<void(const QString&)> openFile;

    QComboBox* FirstList() const { return first_; }
    QComboBox* EndList() const { return end_; }
    QProgressBar* Progress() const { return progress_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MeasurementDatabase& db_;
    WindowBoxes& boxes_;
    QComboBox* first_ = nullptr;
    QComboBox* end_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace rugolens
