// The printer's Qt front: the paint device's geometry follows the settings, pages
// follow newPage(), and a job the driver cannot write reports failure.
#include "printer/qt/ScrivexPaintDevice.h"
#include "tests/pdfengine/PdfTestSupport.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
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

namespace {

// Dark pixels of a greyscale or colour picture.
int ink(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int n = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) n += row[x] < 128;
    }
    return n;
}

} // namespace

// Whatever glyphs Qt's shaper picks are drawn: the micro sign and the Greek mu
// (two glyphs in most fonts, one byte in the simple encoding), ligatures,
// glyphs only substitution reaches, and CJK from a collection or by fallback.
// Each page is rendered by poppler and its ink compared with Qt's own raster of
// the same text; the text stays extractable.
TEST(QtFront, EveryShapedGlyphIsDrawnAndExtractable) {
    struct Case {
        const char* name;
        const char* family;
        QString text;
        QString extracted;  // what pdftotext must find (empty: not checked)
    };
    const Case cases[] = {
        {"micro sign", "Liberation Sans", QString::fromUtf8("µµµ 0.807µm"), QString::fromUtf8("0.807")},
        {"Greek mu, as GBK texts give it", "Liberation Sans", QString::fromUtf8("μμμ 0.807μm"), QString::fromUtf8("μ")},
        {"mu in a serif face", "DejaVu Serif", QString::fromUtf8("Range:±40μm"), QString::fromUtf8("Range:±40μm")},
        {"fi ligature, sans", "Liberation Sans", QStringLiteral("fi fi Profile"), QString()},
        {"fi ligature, serif", "DejaVu Serif", QStringLiteral("fi fi Profile"), QString()},
        {"CJK from a collection", "WenQuanYi Micro Hei", QString::fromUtf8("粗糙度测量"), QString::fromUtf8("粗糙度测量")},
        {"CJK by fallback", "Liberation Sans", QString::fromUtf8("Ra 粗糙度"), QString::fromUtf8("粗糙度")},
        {"Arabic joining forms", "DejaVu Sans", QString::fromUtf8("سلام عليكم"), QString()},
    };
    enginetest::TempDir dir;
    const path out = dir / "glyphs.pdf";
    const QPointF at(200, 800);
    std::vector<QImage> references;
    constexpr int kDpi = 100;
    {
        ScrivexPaintDevice device(defaults(), QString::fromStdString(out.string()));
        ASSERT_TRUE(device.isValid());
        QPainter p(&device);
        const double scale = double(kDpi) / device.resolution();
        const QSize paper(qRound(210 / 25.4 * kDpi), qRound(297 / 25.4 * kDpi));
        bool first = true;
        for (const Case& c : cases) {
            if (!first) {
                ASSERT_TRUE(device.newPage());
            }
            first = false;
            QFont font{QString::fromLatin1(c.family)};
            font.setPixelSize(300);
            p.setFont(font);
            p.drawText(at, c.text);
            // The same text on Qt's raster, where the PDF page will lie.
            QImage reference(paper, QImage::Format_Grayscale8);
            reference.fill(Qt::white);
            QPainter r(&reference);
            r.setRenderHint(QPainter::Antialiasing);
            r.scale(scale, scale);
            r.translate(device.marginPixels());
            r.setFont(QFont(font, &device));
            r.drawText(at, c.text);
            references.push_back(reference);
        }
        ASSERT_TRUE(p.end()) << device.errorString().toStdString();
    }
    enginetest::expectReadersAccept(out);
    const auto result = enginetest::run("pdftoppm -r " + std::to_string(kDpi) + " -gray " +
                                        enginetest::quote(out.string()) + " " + enginetest::quote((dir / "page").string()));
    ASSERT_EQ(result.status, 0) << result.output;
    const int pages = static_cast<int>(std::size(cases));
    for (int i = 0; i < pages; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString number = QStringLiteral("%1").arg(i + 1, pages >= 10 ? 2 : 1, 10, QLatin1Char('0'));
        const QImage printed(QString::fromStdString((dir / "page-").string()) + number + ".pgm");
        ASSERT_FALSE(printed.isNull());
        const int expected = ink(references[static_cast<std::size_t>(i)]);
        ASSERT_GT(expected, 200);
        const double ratio = double(ink(printed)) / expected;
        EXPECT_GT(ratio, 0.8);
        EXPECT_LT(ratio, 1.25);
        if (!c.extracted.isEmpty()) {
            const std::string text = enginetest::run("pdftotext -f " + std::to_string(i + 1) + " -l " +
                                                     std::to_string(i + 1) + " " + enginetest::quote(out.string()) +
                                                     " -")
                                         .output;
            EXPECT_TRUE(QString::fromStdString(text).contains(c.extracted)) << text;
        }
    }
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
