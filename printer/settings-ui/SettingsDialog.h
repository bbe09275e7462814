// The printer's settings pages: one dialog with seven tabs editing a copy of
// a settings record; OK writes the shown pages back into that copy.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <QDialog>

#include <string>
#include <vector>

class QTabWidget;

namespace scrivex::settings {

struct SettingsEnvironment {
    std::vector<std::string> rgbProfiles;   // the engine's profile descriptions
    std::vector<std::string> cmykProfiles;
    bool mergeAvailable = true;             // append and insert can be offered
};

class GeneralPage;
class ImagePage;
class FontPage;
class ColourPage;
class SecurityPage;
class OutputPage;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const PdfDevMode& record, const QString& printerName, const SettingsEnvironment& environment,
                   QWidget* parent = nullptr);

    // The record with every shown page saved into it (after OK).
    const PdfDevMode& record() const { return record_; }
    QTabWidget* tabs() const { return tabs_; }

    // Saves the pages that were shown, in the order of the tabs.
    void apply();

private:
    PdfDevMode record_;
    QTabWidget* tabs_;
    GeneralPage* general_;
    ImagePage* image_;
    FontPage* font_;
    ColourPage* colour_;
    SecurityPage* security_;
    OutputPage* output_;
    bool shown_[6] = {true, false, false, false, false, false};  // a page never shown is not saved
};

}  // namespace scrivex::settings
