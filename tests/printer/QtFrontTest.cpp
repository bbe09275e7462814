// The printer's Qt front: the paint device's geometry follows the settings, pages
// follow newPage(), and a job the driver cannot write reports failure.
#include "printer/qt/ScrivexPaintDevice.h"
#include "tests/pdfengine/PdfTestSupport.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using enginetest::fs::path;
using scrivex::PdfDevMode;
using scrivex::ScrivexPaintDevice;

namespace {

PdfDevMode defaults() {
    PdfDevMode r;
    scrivex::DefaultDevMode(r);
    return r;
}

} // namespace

TEST(QtFront, GeometryFollowsTheSettings) {
    struct Case {
        const char* name;
        short orientation, quality;
        int width, height, dpi;  // surface pixels: A4 less 6.3 mm on each side
    };
    const Case cases[] = {
        {"A4 portrait 600 dpi", scrivex::DMORIENT_PORTRAIT, 600, 4662, 6718, 600},
        {"A4 landscape 300 dpi", scrivex::DMORIENT_LANDSCAPE, 300, 3359, 2331, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfDevMode r = defaults();
        r.dm.dmOrientation = c.orientation;
        r.dm.dmPrintQuality = c.quality;
        r.dm.dmYResolution = c.quality;
        ScrivexPaintDevice device(r, "unused.pdf");
        ASSERT_TRUE(device.isValid()) << device.errorString().toStdString();
        EXPECT_EQ(device.width(), c.width);
        EXPECT_EQ(device.height(), c.height);
        EXPECT_EQ(device.logicalDpiX(), c.dpi);
        EXPECT_EQ(device.resolution(), c.dpi);
        EXPECT_NEAR(device.marginPixels().x(), 6.3 / 25.4 * c.dpi, 1.0);
        const QPageLayout layout = device.pageLayout();
        EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
        EXPECT_EQ(layout.orientation(), c.orientation == scrivex::DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                                   : QPageLayout::Portrait);
        // The paper comes from the settings alone.
        EXPECT_FALSE(device.setPageSize(QPageSize(QPageSize::Letter)));
    }
}

TEST(QtFront, PagesAndFailures) {
    enginetest::TempDir dir;
    const path out = dir / "three.pdf";
    {
        ScrivexPaintDevice device(defaults(), QString::fromStdString(out.string()));
        EXPECT_FALSE(device.newPage());  // nothing painted yet
        QPainter p(&device);
        for (int page = 0; page < 3; ++page) {
            if (page) {
                ASSERT_TRUE(device.newPage());
            }
            p.fillRect(QRectF(100, 100, 1000, 500), QColor(200, 0, 0));
            p.drawText(QPointF(100, 1000), QStringLiteral("page %1").arg(page + 1));
        }
        ASSERT_TRUE(p.end()) << device.errorString().toStdString();
        // A device prints one document.
        EXPECT_FALSE(p.begin(&device));
    }
    enginetest::expectReadersAccept(out);
    EXPECT_EQ(enginetest::run("qpdf --show-npages " + enginetest::quote(out.string())).output, "3\n");
    const std::string text = enginetest::run("pdftotext " + enginetest::quote(out.string()) + " -").output;
    EXPECT_NE(text.find("page 3"), std::string::npos) << text;

    // A folder that does not exist: the job fails and says so.
    ScrivexPaintDevice device(defaults(), QString::fromStdString((dir / "no" / "such.pdf").string()));
    QPainter p(&device);
    p.fillRect(QRectF(0, 0, 10, 10), Qt::black);
    EXPECT_FALSE(p.end());
    EXPECT_FALSE(device.errorString().isEmpty());
}

// The engine embeds TrueType only: text in a Type 1 or CFF face is still
// printed, as outlines, and the job succeeds; TrueType text stays text.
TEST(QtFront, TextOfFacesTheEngineCannotEmbedIsDrawnAsOutlines) {
    enginetest::TempDir dir;
    const path out = dir / "faces.pdf";
    {
        ScrivexPaintDevice device(defaults(), QString::fromStdString(out.string()));
        QPainter p(&device);
        p.setFont(QFont(QStringLiteral("Nimbus Sans"), 40));
        p.drawText(QPointF(100, 400), QStringLiteral("OUTLINED"));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
        p.drawText(QPointF(100, 1400), QStringLiteral("searchable"));
        ASSERT_TRUE(p.end()) << device.errorString().toStdString();
    }
    enginetest::expectReadersAccept(out);
    const std::string text = enginetest::run("pdftotext " + enginetest::quote(out.string()) + " -").output;
    EXPECT_NE(text.find("searchable"), std::string::npos) << text;
    EXPECT_EQ(text.find("OUTLINED"), std::string::npos) << text;
    // The outlined word is there as ink: the top band of the page is not blank.
    const std::string pgm =
        enginetest::run("pdftoppm -r 30 -gray -y 0 -H 60 " + enginetest::quote(out.string())).output;
    const std::size_t pixels = pgm.find("255\n");  // the end of the header
    ASSERT_NE(pixels, std::string::npos);
    EXPECT_GT(std::count_if(pgm.begin() + static_cast<std::ptrdiff_t>(pixels + 4), pgm.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 128; }),
              20);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
