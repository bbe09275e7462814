// scrivex-settings [--printer NAME] [--engine PATH] [--locale xx_YY] [--screenshots FOLDER]
//
// Shows the settings pages on the printer's stored defaults and stores them
// on OK (0600 in a 0700 folder). With --screenshots nothing is stored: each
// page and the job dialogs are drawn into PNG files in FOLDER.
#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"
#include "printer/settings-ui/JobDialogs.h"
#include "printer/settings-ui/SettingsDialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileDialog>
#include <QTabWidget>

#include <cstdio>
#include <memory>

using namespace scrivex;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption printerOption("printer", "Printer name.", "name", "Scrivex-PDF");
    QCommandLineOption engineOption("engine", "The PDF engine library, for the colour profiles.", "path");
    QCommandLineOption localeOption("locale", "Language of the pages (default: the user's).", "locale");
    QCommandLineOption shotsOption("screenshots", "Write pictures of the pages into this folder.", "folder");
    parser.addOptions({printerOption, engineOption, localeOption, shotsOption});
    parser.process(app);

    settings::installTranslation(parser.value(localeOption));
    const QString printer = parser.value(printerOption);
    const std::u16string name = printer.toStdU16String();
    const std::string folder = defaultSettingsFolder();
    PdfDevMode record;
    if (!readPrinterSettings(folder, name, record)) {
        std::fprintf(stderr, "scrivex-settings: the stored settings of %s cannot be used\n", qPrintable(printer));
        return 1;
    }
    std::string engine = parser.value(engineOption).toStdString();
    if (engine.empty()) engine = libraryBeside("libScrivex1.so");
    ColourProfiles profiles = engineColourProfiles(engine);
    settings::SettingsEnvironment environment{profiles.rgb, profiles.cmyk,
                                              MergeLibrary(libraryBeside("libScrivex3.so")).mergePdf() != nullptr};
    settings::SettingsDialog dialog(record, printer, environment);

    if (parser.isSet(shotsOption)) {
        QDir out(parser.value(shotsOption));
        out.mkpath(".");
        const QString suffix = parser.value(localeOption).isEmpty() ? QString() : "-" + parser.value(localeOption);
        dialog.resize(780, 580);
        dialog.show();
        for (int i = 0; i < dialog.tabs()->count(); ++i) {
            dialog.tabs()->setCurrentIndex(i);
            app.processEvents();
            dialog.grab().save(out.filePath(QString("page%1%2.png").arg(i + 1).arg(suffix)));
        }
        settings::ConfirmDialog confirm(true);
        confirm.show();
        app.processEvents();
        confirm.grab().save(out.filePath("confirm" + suffix + ".png"));
        DocumentProperties properties{u"Report: 3/4", {}, currentUserName(), {}, u"Editor"};
        std::unique_ptr<QFileDialog> saveAs(settings::makeSaveAsDialog("Report_ 3_4.pdf", &properties, nullptr));
        saveAs->setDirectory(QDir::tempPath());
        saveAs->resize(640, 420);
        saveAs->show();
        app.processEvents();
        saveAs->grab().save(out.filePath("saveas" + suffix + ".png"));
        settings::DocumentPropertiesDialog propertiesDialog(properties);
        propertiesDialog.show();
        app.processEvents();
        propertiesDialog.grab().save(out.filePath("properties" + suffix + ".png"));
        return 0;
    }
    if (dialog.exec() != QDialog::Accepted) return 0;
    if (!storePrinterSettings(folder, name, dialog.record())) {
        std::fprintf(stderr, "scrivex-settings: the settings could not be stored in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
