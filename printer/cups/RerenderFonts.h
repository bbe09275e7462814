// The fonts of a PDF job drawn again: how the characters of each font of the
// document reach the graphics driver. A TrueType program, or the CFF program
// of a simple font, that the document carries goes to the driver as bytes
// (a bare CFF program wrapped as an OpenType file) and is embedded again,
// addressed by glyph index; a font the document only names takes the
// installed TrueType font fontconfig finds for the name. Type 1 programs and
// CID-keyed CFF programs cannot be embedded by the engine: their glyphs are
// drawn as outlines, which FontCatalogue::glyphPath gives.
#pragma once

#include <CharTypes.h>
#include <GfxFont.h>
#include <ft2build.h>

#include <QPainterPath>
#include <QString>
#include <QTransform>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class XRef;

namespace scrivex::cups {

// A FreeType face over bytes that stay as long as it does.
struct Face {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// How the characters of one font of the document are drawn.
struct FontChoice {
    enum class Kind {
        Embedded,   // the document's TrueType or CFF program, glyphs by index
        Installed,  // an installed TrueType font, glyphs by character
        Outlines,   // glyph outlines filled as paths
        Nothing,    // no outlines to be had: the characters are dropped
    };
    Kind kind = Kind::Nothing;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    QString path;
    int faceIndex = 0;
    std::u16string name;
    std::unique_ptr<Face> outlines;  // Embedded and Outlines
    std::vector<int> gidOfCode;      // empty: the code (or CID) is the glyph index
    bool byUnicode = false;          // Outlines of an installed font: glyphs by character

    unsigned glyphOf(CharCode code, const Unicode* u, int uLen) const {
        if (byUnicode) return uLen > 0 && outlines ? FT_Get_Char_Index(outlines->face, u[0]) : 0;
        if (gidOfCode.empty()) return code;
        return code < gidOfCode.size() && gidOfCode[code] > 0
                   ? static_cast<unsigned>(gidOfCode[code])
                   : 0;
    }
};

// The choices for the fonts of one document, made once per font.
class FontCatalogue {
  public:
    explicit FontCatalogue(XRef* xref);
    ~FontCatalogue();
    FontCatalogue(const FontCatalogue&) = delete;
    FontCatalogue& operator=(const FontCatalogue&) = delete;

    FontChoice& choiceFor(GfxFont& font);

    // A glyph's outline in device pixels; empty when the font has none for it.
    static QPainterPath glyphPath(const FontChoice& font, unsigned glyph, const QTransform& em,
                                  QPointF origin);

  private:
    void choose(GfxFont& font, FontChoice& choice);
    std::unique_ptr<Face> openFace(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                   int index);
    static std::shared_ptr<const std::vector<std::uint8_t>> readFile(const std::string& path);
    // Glyph index of each code (simple fonts) or CID (composite fonts); empty when
    // codes are glyph indexes.
    static std::vector<int> glyphMap(GfxFont& font, const std::vector<std::uint8_t>& bytes,
                                     FT_Face face);

    XRef* xref_;
    FT_Library library_ = nullptr;
    int embeddedFonts_ = 0;
    std::map<std::pair<std::pair<int, int>, std::string>, std::unique_ptr<FontChoice>> fonts_;
};

}  // namespace scrivex::cups
