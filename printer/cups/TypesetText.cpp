/*
 * Sets plain text through the graphics driver. Fonts opens the monospaced TrueType fonts that
 * fontconfig finds, and textPages breaks the text into the grid that fits the device. Each line is
 * drawn as glyph runs, one per stretch of characters of one font, on fixed column positions. The
 * driver writes its PDF into a temporary folder, and the bytes are read back before the folder
 * goes. With no font found, the job goes to textToPdf instead.
 */
#include "printer/cups/TypesetText.h"

#include "printer/cups/TextToPdf.h"
#include "printer/qt/ScrivexPaintDevice.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace scrivex::cups {

namespace {

constexpr double PointSize = 10, Leading = 12;
constexpr int MostColumns = 80, MostLines = 64;

void needGuiApplication() {
    if (QGuiApplication::instance()) return;
    // QPainter needs a QGuiApplication; the offscreen platform lets one start without a display
    // unless the environment names another.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because QGuiApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "scrivex";
    static char* argv[] = {name, nullptr};
    // Lives as long as the process: the backend sets one job and ends.
    new QGuiApplication(argc, argv);
}

// An installed TrueType file of the family, with the face opened on it.
struct MonoFont {
    QString path;
    int index = 0;
    FT_Face face = nullptr;
    double advance = 0.6;  // in ems
};

std::optional<MonoFont> installed(FT_Library library, const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // FcFontMatch returns the closest installed font, which may be another family, hence the
    // family check below.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<MonoFont> found;
    FcChar8 *file = nullptr, *format = nullptr, *matched = nullptr;
    int index = 0;
    // Only the family asked for, and only TrueType outlines, which the engine embeds.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch &&
        FcPatternGetString(match, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
        std::strcmp(reinterpret_cast<const char*>(matched), family) == 0 &&
        std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        MonoFont font;
        font.path = QFile::decodeName(reinterpret_cast<const char*>(file));
        font.index = index;
        if (!FT_New_Face(library, reinterpret_cast<const char*>(file), index, &font.face)) {
            FT_Select_Charmap(font.face, FT_ENCODING_UNICODE);
            // The advance of '0' in font units over units per em, e.g. 1229 of 2048 gives 0.600;
            // if the glyph cannot be loaded, 0.6 em stands.
            if (!FT_Load_Char(font.face, '0', FT_LOAD_NO_SCALE) && font.face->units_per_EM > 0)
                font.advance = double(font.face->glyph->metrics.horiAdvance) / font.face->units_per_EM;
            found = font;
        }
    }
    FcPatternDestroy(match);
    return found;
}

class Fonts {
public:
    Fonts() {
        // If FreeType cannot start, no font opens and typesetText falls back to textToPdf.
        if (FT_Init_FreeType(&library_)) return;
        // Order matters: the first font found sets the column advance and sets as '?' every
        // character no font has.
        for (const char* family : {"Liberation Mono", "DejaVu Sans Mono"})
            if (auto font = installed(library_, family)) fonts_.push_back(*font);
    }
    ~Fonts() {
        for (MonoFont& font : fonts_) FT_Done_Face(font.face);
        if (library_) FT_Done_FreeType(library_);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    bool empty() const { return fonts_.empty(); }
    const MonoFont& first() const { return fonts_.front(); }
    // The first font that has the character; null for none.
    const MonoFont* fontFor(char32_t c) const {
        for (const MonoFont& font : fonts_)
            if (FT_Get_Char_Index(font.face, c) != 0) return &font;
        return nullptr;
    }

private:
    FT_Library library_ = nullptr;
    std::vector<MonoFont> fonts_;
};

}  // namespace

std::string typesetText(const std::string& text, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder) {
    needGuiApplication();
    const Fonts fonts;
    // Without either font the job is still printed, in Courier, which is not embedded.
    if (fonts.empty()) return textToPdf(text, title);

    // The folder and the driver's file in it are removed when `folder` goes out of scope, so the
    // file is read before returning.
    QTemporaryDir folder(QString::fromStdString(tempFolder) + QStringLiteral("/scrivex-XXXXXX"));
    if (!folder.isValid()) throw std::runtime_error("no temporary folder in " + tempFolder);
    const QString path = folder.filePath(QStringLiteral("text.pdf"));

    // Security and document information are given afterwards, to the whole file.
    PdfDevMode drawing = record;
    // With both password flags zeroed the driver's file is not encrypted, leaving security to be
    // applied to the final file.
    drawing.settings.security.userPasswordFlag = 0;
    drawing.settings.security.ownerPasswordFlag = 0;
    ScrivexPaintDevice::DocumentInfo info;
    info.title = QString::fromStdString(title);
    ScrivexPaintDevice device(drawing, path, info);
    if (!device.isValid())
        throw std::runtime_error("the graphics driver refused the settings: " + device.errorString().toStdString());

    // The block of lines, as large as the printable area holds, centred in it.
    const double pixelsPerPoint = device.resolution() / 72.0;
    const double em = PointSize * pixelsPerPoint, leading = Leading * pixelsPerPoint;
    const double advance = fonts.first().advance * em;
    const int columns = std::clamp(static_cast<int>(device.width() / advance), 1, MostColumns);
    const int lines = std::clamp(static_cast<int>(device.height() / leading), 1, MostLines);
    const double left = (device.width() - columns * advance) / 2;
    const double top = (device.height() - lines * leading) / 2;

    QPainter painter(&device);
    bool drawn = true;
    bool firstPage = true;
    for (const auto& page : textPages(text, columns, lines)) {
        if (!firstPage) device.newPage();
        firstPage = false;
        for (std::size_t row = 0; row < page.size(); ++row) {
            // The baseline sits one em below the top of its row, so the first line stays inside
            // the block.
            const double baseline = top + static_cast<double>(row) * leading + em;
            // One run for each stretch of characters of one font.
            ScrivexPaintDevice::GlyphRun run;
            const MonoFont* runFont = nullptr;
            auto flush = [&] {
                // drawGlyphRun is called before `&& drawn`, so every run is still drawn after a
                // failure; `drawn` only records that one failed.
                if (runFont && !run.origins.empty()) drawn = device.drawGlyphRun(run, {}) && drawn;
                run.origins.clear();
                run.characters.clear();
            };
            for (std::size_t column = 0; column < page[row].size(); ++column) {
                char32_t c = page[row][column];
                // Each origin carries one char16_t, so characters beyond U+FFFF cannot be held and
                // are set as '?', like those no font has.
                const MonoFont* font = c < 0x10000 ? fonts.fontFor(c) : nullptr;
                if (!font) {
                    c = U'?';
                    font = &fonts.first();
                }
                if (font != runFont) {
                    flush();
                    runFont = font;
                    run.fontPath = font->path;
                    run.faceIndex = font->index;
                    run.em = QTransform::fromScale(em, em);
                    run.colour = Qt::black;
                }
                // Every font sits on the first font's column grid, so a glyph of another width
                // does not shift the columns after it.
                run.origins.emplace_back(left + static_cast<double>(column) * advance, baseline);
                run.characters.push_back(static_cast<char16_t>(c));
            }
            flush();
        }
    }
    // painter.end() finishes the document; a run that failed also makes the job fail.
    if (!painter.end() || !drawn)
        throw std::runtime_error("the graphics driver failed: " + device.errorString().toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the driver's file cannot be read");
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace scrivex::cups
