// Printing the book through Qt's print support to a queue of a private CUPS
// scheduler on loopback, whose backend keeps each job as a file: the job is
// the book, two pages with the frame texts as text.
#include "CupsServer.h"
#include "report/ReportWindow.h"
#include "tests/charts/SyntheticMeasurement.h"

#include <QApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace rugolens;
using namespace rugolens::report;
namespace fs = std::filesystem;

TEST(ReportPrinting, TheBookGoesToACupsQueue) {
    // The scheduler runs only while this object lives, so it must outlast the printing and the
    // wait for the job file below.
    printertest::CupsServer cups;
    ASSERT_TRUE(cups.running()) << cups.errorLog();
    // Installs the file-keeping backend under the URI scheme that the lpadmin call below uses as
    // the queue's device.
    ASSERT_TRUE(cups.addBackend(TEST_FILE_BACKEND, "scrivex-test-file"));
    const fs::path out = cups.makeOutputFolder("out");
    // `-E` enables the queue and lets it accept jobs. The output folder is quoted so that a path
    // with blanks stays one argument.
    const printertest::RunResult added =
        cups.client("lpadmin -p book -E -v scrivex-test-file:" + printertest::quote(out.string()));
    ASSERT_EQ(added.status, 0) << added.output << cups.errorLog();
    // Qt's print support asks the scheduler named here, and only it
    ::setenv("CUPS_SERVER", cups.address().c_str(), 1);
    // Confirms that Qt sees the queue. This only holds if CUPS_SERVER is set before Qt first asks
    // for printers.
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().contains("book")) << cups.errorLog();

    auto record = rugolens::testing::MakeSyntheticMeasurement();
    TForm4 form(fs::path(RUGOLENS_SOURCE_DIR) / "data");
    form.Source().Record = record.get();
    form.Source().Row = {"Li Wei", "Shaft 7", "2024-05-06"};
    form.BookPageKind = kLandscapeKind;
    form.defaultstyleExecute();
    form.widthpaperExecute();
    ASSERT_EQ(form.BookView->PageCount, 2);
    QStringList offered;
    // Records the printer list the window offers and always picks the test queue.
    form.PrinterChoiceHook = [&offered](const QStringList& printers) {
        offered = printers;
        return QStringLiteral("book");
    };
    // The dialog counts as accepted only when the queue was chosen, so the job cannot go to any
    // other printer.
    form.PrintDialogHook = [](QPrinter& printer) { return printer.printerName() == "book"; };
    form.printExecute();

    EXPECT_TRUE(offered.contains("book")) << offered.join(',').toStdString();
    const fs::path job = out / "job-1.out";
    // The backend writes asynchronously, so this polls up to 400 × 50 ms = 20 s for the first
    // job's file.
    for (int i = 0; i < 400 && !fs::exists(job); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(job)) << cups.errorLog();
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(job.string()), "-"});
    text.waitForFinished(30000);
    const QString s = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so two form feeds mean the two pages of the book.
    EXPECT_EQ(s.count(QChar('\f')), 2);
    EXPECT_TRUE(s.contains("Operator: Li Wei")) << s.toStdString();
    EXPECT_TRUE(s.contains("Unit: Metric System")) << s.toStdString();
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(job.string())});
    info.waitForFinished(30000);
    const QString i = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(i.contains("Surface Roughness Tester")) << i.toStdString();  // the job's title
    // The two spellings allow for pdfinfo printing the page size either rounded or with decimals.
    EXPECT_TRUE(i.contains("842 x 595") || i.contains("841.89 x 595.276")) << i.toStdString();  // landscape A4
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is constructed. A platform set from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and QPrinter need the application object before any test runs.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
