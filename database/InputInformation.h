// The input-information dialog InputInformationDialog ("Input information"): the ID,
// workpiece, operator, remark and tolerance the current measurement is
// stored under.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace rugolens {

class MeasurementDatabase;
class TMeasurementRecord;
class WindowBoxes;

class InputInformationDialog : public QDialog {
    Q_OBJECT
public:
    InputInformationDialog(MeasurementDatabase& db, TMeasurementRecord& measurement, QWidget* parent = nullptr,
           WindowBoxes* boxes = nullptr);

    // Before showing: the texts of the row the measurement was loaded from
    // (its StoredId), when the data manager shows any row.
    void Prefill(bool managerHasRows);
    // Before showing: the tolerance the main window has for the workpiece.
    // Left empty, the box takes the work name's stored tolerance once a work
    // name is typed.
    void SetTolerance(const QString& tolerance);

    // "....": the next ID into the ID box. Stored unchanged, it stays a
    // generated ID: when another seat takes it first, the next free one is
    // used (and shown), without the modify question.
    void ProposeId();
    // "Ok": checks the texts, then stores. The result of the store (1 added,
    // 0 modified, -1 declined), or nothing when it did not get that far.
    void Accept();
    int Stored() const { return stored_; }  // 1 after a store, 0 otherwise

    QLineEdit* IdEdit() const { return id_; }
    QLineEdit* OperatorEdit() const { return operator_; }
    QLineEdit* WorkNameEdit() const { return workName_; }
    QPlainTextEdit* RemarkEdit() const { return remark_; }
    QLineEdit* ToleranceEdit() const { return tolerance_; }

signals:
    // The measurement was stored (added or modified).
    void measurementStored();

private:
    void Message(const QString& text);
    // An empty tolerance box gets the stored tolerance of the work name.
    void FillToleranceFromWorkName();

    MeasurementDatabase& db_;
    TMeasurementRecord& measurement_;
    WindowBoxes& boxes_;
    QLineEdit* id_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLineEdit* workName_ = nullptr;
    QPlainTextEdit* remark_ = nullptr;
    QLineEdit* tolerance_ = nullptr;
    int stored_ = 0;
    QString proposedId_;  // the ID "...." put in the box, empty when none
};

}  // namespace rugolens
