// ConfigureDialog, "Configure": the tester's measuring conditions and settings edited
// on the PC. The dialog edits a plain conditions value; everything it needs
// from the tester and the measurement goes through TConfigureLink, whose
// write answers later, so the dialog never waits on the serial line.
#pragma once

#include "analysis/MeasurementRecord.h"

#include <QDialog>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace rugolens::app {

// What the configuration dialog asks of the instrument link and the
// measurement. Called on the user-interface thread.
class TConfigureLink {
public:
    virtual ~TConfigureLink() = default;
    // The conditions in force (the record's).
    virtual TConditions Conditions() const = 0;
    // The unit system the measurement's numbers are in: 0 metric, 1 English.
    virtual int UnitSystem() const = 0;
    // Sends `conditions` to the tester and returns at once; `done` runs later
    // on the user-interface thread with whether the tester took them (the
    // conditions in force are then the new ones).
    virtual void WriteConditions(const TConditions& conditions, std::function<void(bool accepted)> done) = 0;
    // Converts the measurement to unit system `unit` (nothing when it is in it).
    virtual void SwitchUnits(int unit) = 0;
    // The main window shows the measurement and the link state again.
    virtual void Refresh() = 0;
};

// One radio group: a framed box of exclusive buttons whose ids are the codes.
struct TRadioGroup {
    QGroupBox* Box = nullptr;
    QButtonGroup* Buttons = nullptr;
    int ItemIndex() const;          // the selected code, -1 for none
    void SetItemIndex(int code);    // a code outside the items selects nothing
    int Count() const;
    QString ItemText(int code) const;
    void SetItemText(int code, const QString& text);
};

class ConfigureDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ConfigureDialog(TConfigureLink& link, QWidget* parent = nullptr);

    // Texts of the "Information" box; by default a message box.
    using Messenger = std::function<void(const QString&)>;
    void SetMessenger(Messenger messenger) { inform_ = std::move(messenger); }

    // The handlers.
    void FormShow();
    void rdunitClick();
    void suiButton1Click();  // OK
    void suiButton2Click();  // Cancel

    // True while the tester has not answered a write yet.
    bool Writing() const { return writing_; }

    QTabWidget* Pages;
    TRadioGroup CutoffChoice, RangeChoice, FilterChoice, AccessChoice, LanguageChoice, UnitChoice, DisplayChoice;
    QGroupBox* cgPrint;
    std::vector<QCheckBox*> PrintItems;  // bit i of PrintOptions
    QPushButton* suiButton1;
    QPushButton* suiButton2;
    QWidget* ClockPage;
    QLabel* ClockNote;  // why the clock page cannot be used

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LabelForUnit(int unit);
    void Finish(const TConditions& requested, int unit, bool accepted);

    TConfigureLink& link_;
    Messenger inform_;
    bool writing_ = false;
};

}  // namespace rugolens::app
