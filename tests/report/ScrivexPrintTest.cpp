// Printing the book on "Scrivex PDF" inside the program: the user's stored
// settings send it to a folder, the document events run in this process, and
// real readers check the PDF the engine wrote.
#include "files/MeasurementFile.h"
#include "printer/interface/Scrivex2.h"
#include "report/ReportWindow.h"
#include "report/PrinterChoiceDialog.h"
#include "report/ReportBook.h"
#include "report/ScrivexPrint.h"
#include "tests/charts/SyntheticMeasurement.h"
#include "tests/report/InkCompare.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace rugolens::report {
namespace {

namespace fs = std::filesystem;

struct ToolResult {
    int status;
    QString output;
};

ToolResult RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

class ScrivexPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id so parallel runs do not share a folder, and removed first so a
        // leftover from an earlier run with the same id cannot make a later fs::exists check pass.
        dir_ = fs::temp_directory_path() / ("scrivex-print-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        // The old value is kept for TearDown, and the variable is pointed into the test folder so
        // that anything resolved from the config home during a test lands under dir_ and not in
        // the user's real configuration.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        // The form holds only a raw pointer to the measurement, so record_ must outlive form_;
        // TearDown resets form_ first.
        record_ = testing::MakeSyntheticMeasurement();
        form_ = std::make_unique<TForm4>(fs::path(RUGOLENS_SOURCE_DIR) / "data");
        form_->Source().Record = record_.get();
        form_->Source().Row = {"Li Wei", "Shaft 7", "2024-05-06"};
        // Reported errors are collected rather than shown, so each test can require that none came
        // up.
        form_->ErrorHook = [this](const QString& text) { errors_ << text; };
        form_->BookPageKind = kLandscapeKind;
        form_->defaultstyleExecute();
        form_->widthpaperExecute();
        // Replaces the printer choice dialog: it keeps the list the form offered and answers
        // "Scrivex PDF". A hook that returns an empty string is how ACancelledChoicePrintsNothing
        // cancels.
        form_->PrinterChoiceHook = [this](const QStringList& printers) {
            offered_ = printers;
            return QStringLiteral("Scrivex PDF");
        };
    }
    // The form is destroyed first, then XDG_CONFIG_HOME is restored to what SetUp found, unset if
    // it was unset, and only then is the folder removed.
    void TearDown() override {
        form_.reset();
        if (oldConfig_.empty()) ::unsetenv("XDG_CONFIG_HOME");
        else ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // Stores the user's settings: into the out folder, with an existing file
    // overwritten (1) or appended to (2), nothing opened afterwards.
    void StoreSettings(std::uint8_t existingFileAction, std::uint8_t destination = 1) {
        // Starts from the engine defaults and changes only the destination, the existing-file
        // action and open-after-printing. Destination 1 writes to the stored folder, and
        // destination 0 asks with Save As, as the Save As test relies on.
        scrivex::PdfDevMode record;
        scrivex::DefaultDevMode(record);
        record.settings.outputDestination = destination;
        record.settings.existingFileAction = existingFileAction;
        record.settings.openAfterPrinting = 0;
        // The folder goes into the settings' string pool as UTF-16. An ASSERT in a void helper
        // only returns from the helper, so the calling test goes on after such a failure.
        ASSERT_TRUE(scrivex::SetPoolString(record.settings, scrivex::PoolEntry::OutputFolder,
                                           QString::fromStdString((dir_ / "out").string()).toStdU16String()));
        ASSERT_TRUE(scrivex::storePrinterSettings(scrivex::defaultSettingsFolder(), kScrivexSettingsName, record));
    }

    // The fixed name the engine writes in the out folder when no Save As is asked, so repeated
    // prints in one test reach the same file.
    fs::path Pdf() const { return dir_ / "out" / "Surface Roughness Tester.pdf"; }

    // pdftotext writes to stdout when given "-" and ends every page with a form feed, so counting
    // '\f' in this text counts the pages.
    QString Text() const { return RunTool("pdftotext", {QString::fromStdString(Pdf().string()), "-"}).output; }

    fs::path dir_;
    std::string oldConfig_;
    std::unique_ptr<TMeasurementRecord> record_;
    std::unique_ptr<TForm4> form_;
    QStringList errors_, offered_;
};

TEST_F(ScrivexPrinting, TheBookGoesToTheFolderOfTheStoredSettingsAndAppends) {
    // The fixture's landscape style gives two pages, so appending must reach 4 form feeds and
    // overwriting must return to 2.
    ASSERT_EQ(form_->BookView->PageCount, 2);
    StoreSettings(2);
    form_->printExecute();
    // A non-empty list shows the choice hook was really asked before printing.
    ASSERT_FALSE(offered_.isEmpty());
    EXPECT_EQ(offered_.front(), "Scrivex PDF");
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    ASSERT_TRUE(fs::exists(Pdf()));
    ToolResult check = RunTool("qpdf", {"--check", QString::fromStdString(Pdf().string())});
    EXPECT_EQ(check.status, 0) << check.output.toStdString();
    QString text = Text();
    EXPECT_EQ(text.count(QChar('\f')), 2);
    // The count from the first print is kept, so the appended file must hold exactly twice as
    // many, however many one book contains.
    const auto operators = text.count("Operator: Li Wei");
    EXPECT_GE(operators, 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Unit: Metric System")) << text.toStdString();
    const QString info = RunTool("pdfinfo", {QString::fromStdString(Pdf().string())}).output;
    EXPECT_TRUE(info.contains("Creator:         rugolens")) << info.toStdString();
    EXPECT_TRUE(info.contains("Producer:        Scrivex PDF")) << info.toStdString();
    // pdfinfo may print the landscape A4 size whole or with decimals, so either form passes.
    EXPECT_TRUE(info.contains("842 x 595") || info.contains("841.89 x 595.27")) << info.toStdString();

    // The second print joins its pages to the end of the first.
    form_->printExecute();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    check = RunTool("qpdf", {"--check", QString::fromStdString(Pdf().string())});
    EXPECT_EQ(check.status, 0) << check.output.toStdString();
    text = Text();
    EXPECT_EQ(text.count(QChar('\f')), 4);
    EXPECT_EQ(text.count("Operator: Li Wei"), 2 * operators);
    int files = 0;
    // Counts every entry in the out folder; anything besides the PDF would make the count exceed
    // 1.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "out")) ++files;
    EXPECT_EQ(files, 1);  // no temporary file left beside it

    // Overwrite: only the new pages remain.
    StoreSettings(1);
    form_->printExecute();
    EXPECT_EQ(Text().count(QChar('\f')), 2);
}

TEST_F(ScrivexPrinting, ACancelledChoicePrintsNothing) {
    StoreSettings(1);
    // An empty answer from the choice hook is a cancel: no file may appear and no error may be
    // reported.
    form_->PrinterChoiceHook = [](const QStringList&) { return QString(); };
    form_->printExecute();
    EXPECT_FALSE(fs::exists(Pdf()));
    EXPECT_TRUE(errors_.isEmpty());
}

// Save As opens in the printer's output folder, the dialogs speak the
// program's language, and the window says where the PDF went.
TEST_F(ScrivexPrinting, SaveAsStartsInTheOutputFolderAndTheWindowSaysWhereThePdfWent) {
    // Destination 0 makes the print ask for a file with Save As, and existing-file action 1
    // overwrites.
    StoreSettings(1, 0);  // ask with Save As
    const QLocale before;
    // The default locale is saved and set to British English so the button label can be compared
    // with English text; it is restored after printing.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QString folder, advanced;
    const fs::path chosen = dir_ / "out" / "chosen.pdf";
    QStringList others;
    // printExecute runs the modal dialog's event loop, so this timer fires every 50 ms inside it
    // and answers whichever modal widget is active at that moment.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            folder = dialog->directory().absolutePath();
            if (auto* button = dialog->findChild<QPushButton*>(QStringLiteral("c1008"))) advanced = button->text();
            // Typed as a user would: selectFile leaves a name field that has the focus alone.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name != nullptr) name->setText(QString::fromStdString(chosen.filename().string()));
            // The accept slot is called by name through the meta-object system, as a click on the
            // dialog's accept button would.
            QMetaObject::invokeMethod(dialog, "accept");
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            others << other->windowTitle();
            other->reject();
        }
    });
    answer.start(50);
    form_->printExecute();
    // Stopped as soon as printing returns, so no later tick can touch a dialog shown afterwards.
    answer.stop();
    EXPECT_TRUE(others.isEmpty()) << others.join(", ").toStdString();
    QLocale::setDefault(before);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    EXPECT_EQ(folder, QString::fromStdString((dir_ / "out").string()));
    EXPECT_EQ(advanced, "&Advanced options...");
    ASSERT_TRUE(fs::exists(chosen));
    EXPECT_EQ(form_->StatusBar->currentMessage(),
              QStringLiteral("The PDF was written to %1").arg(QString::fromStdString(chosen.string())));

    // without an output folder: ~/PDF when there is one, else the program's file/ folder
    scrivex::PdfDevMode settings;
    scrivex::DefaultDevMode(settings);
    const fs::path home = dir_ / "home";
    fs::create_directories(home / "PDF");
    fs::create_directories(dir_ / "program" / "file");
    // HOME is redirected so that ~/PDF resolves under the test folder. Only EXPECTs follow, so the
    // restore at the end always runs.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    EXPECT_EQ(SaveAsStartFolder(settings, dir_ / "program"), QString::fromStdString((home / "PDF").string()));
    // Without ~/PDF the start folder falls back to the file folder under the program folder passed
    // in.
    fs::remove(home / "PDF");
    EXPECT_EQ(SaveAsStartFolder(settings, dir_ / "program"), QString::fromStdString((dir_ / "program" / "file").string()));
    qputenv("HOME", oldHome);
}

// The same book four ways: the preview at 100 %, "export to PDF", "Scrivex
// PDF" and rugolens-cli report, for two measurements and both shipped
// styles. Rendered at the preview's size, hardly any ink of one lacks ink of
// another within 4 pixels.
TEST_F(ScrivexPrinting, PreviewExportScrivexAndCommandLineAgree) {
    // Overwrite, so every Scrivex print replaces Pdf() and page 1 of it is always the book just
    // printed.
    StoreSettings(1);
    const fs::path program = fs::path(RUGOLENS_SOURCE_DIR) / "data";
    testing::SyntheticOptions rough;
    rough.amplitude = 3.5;
    // One profile is written here with amplitude 3.5, and the other is read from the fuzz corpus.
    const fs::path measurements[] = {dir_ / "synthetic.SRT", fs::path(RUGOLENS_SOURCE_DIR) / "tests/fuzz/corpus/srt_fuzz/valid.srt"};
    SaveMeasurementFile(*testing::MakeSyntheticMeasurement(rough), measurements[0].string());
    const TReportRow row{"Li Wei", "Shaft 7", "2024-05-06"};
    // The same row goes to the form and to the command-line job, so the header text is identical
    // in all four outputs.
    form_->Source().Row = row;
    fs::create_directories(REPORT_SCREENSHOT_DIR);
    int m = 0;
    for (const fs::path& srt : measurements) {
        ++m;
        // The measurement is loaded into record_, which the form already points at.
        LoadMeasurementFile(*record_, srt.string());
        for (uint8_t kind : {kPortraitKind, kLandscapeKind}) {
            SCOPED_TRACE(srt.filename().string() + (kind == kLandscapeKind ? " landscape" : " portrait"));
            form_->BookPageKind = kind;
            form_->defaultstyleExecute();
            // Each shipped style must give a one-page book here, because only page 1 of each PDF
            // is rendered.
            ASSERT_EQ(form_->BookView->PageCount, 1);
            TpageCanvas* page = form_->BookView->PageAt(0);
            std::vector<std::pair<std::string, QImage>> outputs;
            // The preview is grabbed at its on-screen size, and that size becomes the pixel size
            // every PDF is rendered to.
            outputs.push_back({"preview", page->grab().toImage()});
            const QSize size = outputs.front().second.size();
            // pdftoppm renders only the first page, scaled to exactly the preview's width and
            // height, into prefix.png. Every call overwrites that same file. A failed render gives
            // an image of another size, which the ASSERT on sizes below catches.
            auto render = [&](const fs::path& pdf) {
                const QString prefix = QString::fromStdString((dir_ / "render").string());
                RunTool("pdftoppm", {"-f", "1", "-l", "1", "-scale-to-x", QString::number(size.width()), "-scale-to-y",
                                     QString::number(size.height()), "-singlefile", "-png",
                                     QString::fromStdString(pdf.string()), prefix});
                return QImage(prefix + ".png");
            };
            const fs::path exported = dir_ / "export.pdf";
            // Answers the export's file-name question with a fixed path, without a dialog.
            form_->FileNameHook = [&](const QString&, const QString&, const QString&, bool) {
                return QString::fromStdString(exported.string());
            };
            form_->exportpdfExecute();
            outputs.push_back({"export", render(exported)});
            form_->printExecute();
            outputs.push_back({"scrivex", render(Pdf())});
            const fs::path cli = dir_ / "cli.pdf";
            std::ostringstream err;
            // The command-line job needs the style file that matches the page kind:
            // StyleDefault.ini for landscape, StyleDefaultv.ini for portrait.
            const char* style = kind == kLandscapeKind ? "StyleDefault.ini" : "StyleDefaultv.ini";
            // The job gets the style, the list of measurements, the output PDF, the program folder
            // and the row. It returns 0 on success and writes its messages to err.
            ASSERT_EQ(RunReportJob({program / "paper" / style, {srt}, cli, program, row}, err), 0) << err.str();
            outputs.push_back({"cli", render(cli)});
            EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

            // For example "four-m1-landscape-", to which each output's name is added for the saved
            // PNG.
            const std::string stem = "four-m" + std::to_string(m) + (kind == kLandscapeKind ? "-landscape-" : "-portrait-");
            for (const auto& [name, image] : outputs) {
                ASSERT_EQ(image.size(), size) << name;
                image.save(QString::fromStdString(std::string(REPORT_SCREENSHOT_DIR) + "/" + stem + name + ".png"));
            }
            // Every unordered pair of the four outputs is compared, which makes six comparisons
            // per book.
            for (size_t a = 0; a < outputs.size(); ++a)
                for (size_t b = a + 1; b < outputs.size(); ++b) {
                    // InkDifference is a fraction, so it is printed times 100 as a percentage and
                    // must stay below 0.01, that is 1 %.
                    const double d = inktest::InkDifference(outputs[a].second, outputs[b].second, 4);
                    std::cout << stem << outputs[a].first << " / " << outputs[b].first << ": " << d * 100 << " %\n";
                    EXPECT_LT(d, 0.01) << outputs[a].first << " / " << outputs[b].first;
                }
        }
    }
}

TEST_F(ScrivexPrinting, ScreenshotOfThePrinterChoice) {
    // An extra printer name is added to the list the form offers; Scrivex PDF must still be chosen
    // by default.
    PrinterChoiceDialog dialog(TForm4::OfferedPrinters() << "Office-Laser");
    dialog.adjustSize();
    fs::create_directories(REPORT_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog.grab().save(QString(REPORT_SCREENSHOT_DIR) + "/printer-choice.png"));
    EXPECT_EQ(dialog.Printer(), "Scrivex PDF");
}

}  // namespace
}  // namespace rugolens::report
