// Printing the book on "Scrivex PDF" inside the program: the user's stored
// settings send it to a folder, the document events run in this process, and
// real readers check the PDF the engine wrote.
#include "printer/interface/Scrivex2.h"
#include "report/PrintPreviewFM.h"
#include "report/ScrivexPrint.h"
#include "tests/charts/SyntheticMeasurement.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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
        dir_ = fs::temp_directory_path() / ("scrivex-print-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        record_ = testing::MakeSyntheticMeasurement();
        form_ = std::make_unique<TForm4>(fs::path(RUGOLENS_SOURCE_DIR) / "data");
        form_->Source().Record = record_.get();
        form_->Source().Row = {"Li Wei", "Shaft 7", "2024-05-06"};
        form_->ErrorHook = [this](const QString& text) { errors_ << text; };
        form_->BookPageKind = kLandscapeKind;
        form_->defaultstyleExecute();
        form_->widthpaperExecute();
        form_->PrinterChoiceHook = [this](const QStringList& printers) {
            offered_ = printers;
            return QStringLiteral("Scrivex PDF");
        };
    }
    void TearDown() override {
        form_.reset();
        if (oldConfig_.empty()) ::unsetenv("XDG_CONFIG_HOME");
        else ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // Stores the user's settings: into the out folder, with an existing file
    // overwritten (1) or appended to (2), nothing opened afterwards.
    void StoreSettings(std::uint8_t existingFileAction) {
        scrivex::PdfDevMode record;
        scrivex::DefaultDevMode(record);
        record.settings.outputDestination = 1;
        record.settings.existingFileAction = existingFileAction;
        record.settings.openAfterPrinting = 0;
        ASSERT_TRUE(scrivex::SetPoolString(record.settings, scrivex::PoolEntry::OutputFolder,
                                           QString::fromStdString((dir_ / "out").string()).toStdU16String()));
        ASSERT_TRUE(scrivex::storePrinterSettings(scrivex::defaultSettingsFolder(), kScrivexSettingsName, record));
    }

    fs::path Pdf() const { return dir_ / "out" / "Surface Roughness Tester.pdf"; }

    QString Text() const { return RunTool("pdftotext", {QString::fromStdString(Pdf().string()), "-"}).output; }

    fs::path dir_;
    std::string oldConfig_;
    std::unique_ptr<TMeasurementRecord> record_;
    std::unique_ptr<TForm4> form_;
    QStringList errors_, offered_;
};

TEST_F(ScrivexPrinting, TheBookGoesToTheFolderOfTheStoredSettingsAndAppends) {
    ASSERT_EQ(form_->BooKs->PageCount, 2);
    StoreSettings(2);
    form_->printExecute();
    ASSERT_FALSE(offered_.isEmpty());
    EXPECT_EQ(offered_.front(), "Scrivex PDF");
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    ASSERT_TRUE(fs::exists(Pdf()));
    ToolResult check = RunTool("qpdf", {"--check", QString::fromStdString(Pdf().string())});
    EXPECT_EQ(check.status, 0) << check.output.toStdString();
    QString text = Text();
    EXPECT_EQ(text.count(QChar('\f')), 2);
    const auto operators = text.count("Operator: Li Wei");
    EXPECT_GE(operators, 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Unit: Metric System")) << text.toStdString();
    const QString info = RunTool("pdfinfo", {QString::fromStdString(Pdf().string())}).output;
    EXPECT_TRUE(info.contains("Creator:         rugolens")) << info.toStdString();
    EXPECT_TRUE(info.contains("Producer:        Scrivex PDF")) << info.toStdString();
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
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "out")) ++files;
    EXPECT_EQ(files, 1);  // no temporary file left beside it

    // Overwrite: only the new pages remain.
    StoreSettings(1);
    form_->printExecute();
    EXPECT_EQ(Text().count(QChar('\f')), 2);
}

TEST_F(ScrivexPrinting, ACancelledChoicePrintsNothing) {
    StoreSettings(1);
    form_->PrinterChoiceHook = [](const QStringList&) { return QString(); };
    form_->printExecute();
    EXPECT_FALSE(fs::exists(Pdf()));
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(ScrivexPrinting, ScreenshotOfThePrinterChoice) {
    PrinterChoiceDialog dialog(TForm4::OfferedPrinters() << "Office-Laser");
    dialog.adjustSize();
    fs::create_directories(REPORT_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog.grab().save(QString(REPORT_SCREENSHOT_DIR) + "/printer-choice.png"));
    EXPECT_EQ(dialog.Printer(), "Scrivex PDF");
}

}  // namespace
}  // namespace rugolens::report
