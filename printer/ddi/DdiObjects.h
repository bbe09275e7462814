// The objects behind the drawing interface, for a front that feeds a driver:
// paths, clips, colour translations, transforms, brushes, fonts and strings. Each
// class is the C object the driver receives (pass its address) plus the data this
// layer keeps for the services of Ddi.h.
//
// How a painting front maps onto them (device units are pixels of the driver's
// surface, at the resolution GDIINFO reports in ulLogPixelsX):
// - a filled or stroked shape: a Path in device units, FP_WINDINGMODE or
//   FP_ALTERNATEMODE for the fill rule;
// - a pen: LINEATTRS with LA_GEOMETRIC, elWidth.e the width in device units,
//   pstyle the dash and gap lengths: the driver writes a value e as e × 96 / dpi
//   points, so a length of L pixels goes in as 0.75 × L; and a Transform whose
//   eM11 is 1;
// - a clip: Clip::rectangle for an axis-aligned rectangle, Clip::region for any
//   path; give equal regions the same uniq so consecutive fills share the clip;
// - an image: a bitmap (makeBitmap or EngCreateBitmap over the caller's rows) and
//   a Translation: bgrToRgb for 32-bit 0xAARRGGBB pixels (alpha is not carried)
//   and 24-bit rows stored blue first, table for indexed pixels (a 256-entry grey
//   ramp marks an 8-bit image as grey), identity for rows already red first;
// - text: a Font of an installed family (the engine finds the same family
//   through fontconfig) and a Text with one origin per glyph on the baseline;
//   glyph-index text (Text::glyphs) gets its characters back from the font's
//   character map, so searchable text needs the characters or a mapped glyph.
#pragma once

#include "printer/ddi/DriverContract.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct DdiSurface : SURFOBJ {
    FLONG hooks = 0;
    std::vector<std::uint8_t> ownBits;
};

struct DdiPalette {
    ULONG mode = 0;
    std::vector<ULONG> colours;
};

// The front's side of one device: the driver's function table and its device.
struct DdiDevice {
    std::vector<DRVFN> functions;
    DHPDEV dhpdev = nullptr;
    PFN find(ULONG index) const;
};

namespace ddi {

ULONG newUniqForSurface();

// Device units to 28.4 fixed point, rounded to the nearest sixteenth.
FIX toFix(double deviceUnits);

class Path : public PATHOBJ {
public:
    Path();
    // Points in device units.
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void bezierTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closeFigure();
    void addRectangle(double left, double top, double right, double bottom);
    void addEllipse(double left, double top, double right, double bottom);
    bool empty() const { return figures_.empty(); }

    // The services of Ddi.h.
    void enumStart();
    bool enumNext(PATHDATA& out);
    RECTFX bounds() const;

private:
    struct Segment {
        bool bezier;
        std::vector<POINTFIX> points;
    };
    struct Figure {
        POINTFIX start;
        std::vector<Segment> segments;
        bool closed = false;
    };
    struct Batch {
        FLONG flags;
        std::vector<POINTFIX> points;
    };
    void addSegment(bool bezier, std::initializer_list<POINTFIX> points);
    std::vector<Figure> figures_;
    std::vector<Batch> batches_;
    std::size_t next_ = 0;
};

class Clip : public CLIPOBJ {
public:
    // No clipping.
    static Clip none(const RECTL& surface);
    // A rectangle (right and bottom exclusive).
    static Clip rectangle(const RECTL& r);
    // A region made of a path; clips with the same `uniq` are the same region.
    static Clip region(const Path& path, ULONG uniq);
    const Path* path() const { return path_.get(); }

private:
    std::shared_ptr<Path> path_;
};

class Translation : public XLATEOBJ {
public:
    enum class Kind { Identity, Table, BgrToRgb, Rgb565 };
    // Pixels already in the device's 0x00BBGGRR form.
    static Translation identity();
    // Indexed pixels and their colours 0x00BBGGRR.
    static Translation table(std::vector<ULONG> colours);
    // Packed pixels with blue in the lowest byte (a 24-bit BGR row, a 32-bit
    // 0xAARRGGBB word).
    static Translation bgrToRgb();
    // 16-bit 5-6-5 pixels.
    static Translation rgb565();
    Translation(const Translation& other);
    Translation& operator=(const Translation& other);
    ULONG translate(ULONG colour) const;

private:
    Translation() = default;
    Kind kind_ = Kind::Identity;
    std::vector<ULONG> table_;
};

class Transform : public XFORMOBJ {
public:
    explicit Transform(XFORML m = {1, 0, 0, 1, 0, 0});
    XFORML matrix;
    ULONG complexity() const;
};

class Brush : public BRUSHOBJ {
public:
    static Brush solid(ULONG colour);
    // A pattern brush: `pattern` is copied; `target` is the device surface whose
    // driver realizes the brush on first use.
    static Brush pattern(SURFOBJ* target, SURFOBJ* pattern, Translation translation);
    // A hatch brush of style HS_* in a colour.
    static Brush hatch(SURFOBJ* target, ULONG style, ULONG colour);
    Brush() = default;
    Brush(Brush&& other) noexcept;
    Brush& operator=(Brush&&) = delete;
    ~Brush();

    // The services of Ddi.h.
    void* realization();
    void* allocate(ULONG bytes);

private:
    SURFOBJ* target_ = nullptr;
    std::shared_ptr<DdiSurface> pattern_;
    Translation translation_ = Translation::identity();
    ULONG hatch_ = 0;
    void* memory_ = nullptr;
    bool realizing_ = false;
};

// A TrueType or OpenType font file in memory with what a driver reads of it.
class Font : public FONTOBJ {
public:
    // The installed font for a family through fontconfig (null when there is none
    // of that family). emPixels: the em height in device pixels.
    static std::unique_ptr<Font> fromFamily(const std::string& family, double emPixels, bool bold = false,
                                            bool italic = false);
    // A font file (face `index` of a collection); null when FreeType cannot read it.
    static std::unique_ptr<Font> fromFile(const std::string& path, int index, double emPixels);
    // A font file held in memory that no installed file holds, under a family name
    // unique in the job (FO_PRIVATE_FILE); null when FreeType cannot read it.
    static std::unique_ptr<Font> fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index,
                                           std::u16string family, double emPixels);
    // The vertical face of a CJK font: family name with a leading '@'.
    void makeVertical();
    // FO_SIM_BOLD / FO_SIM_ITALIC.
    void simulate(bool bold, bool italic);

    // Advance of each character in device pixels, from the font's own metrics,
    // for a front that places glyphs itself.
    std::vector<double> advances(std::u16string_view text) const;
    // Glyph index of each character through the font's character map.
    std::vector<HGLYPH> glyphIndexes(std::u16string_view text) const;

    const std::vector<std::uint8_t>& file() const { return *file_; }
    IFIMETRICS* metrics() { return &ifi_; }
    Transform* transform() { return &transform_; }
    std::string filePath;
    int faceIndex = 0;

private:
    Font() = default;
    static std::unique_ptr<Font> fromMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index,
                                            double emPixels);
    std::shared_ptr<const std::vector<std::uint8_t>> file_;
    std::u16string family_;
    IFIMETRICS ifi_{};
    Transform transform_;
    double emPixels_ = 0;
};

// A run of text with the device position of each glyph.
class Text : public STROBJ {
public:
    // Characters with their origins (device units); the characters are cut or
    // padded with spaces to one per origin.
    Text(std::u16string characters, std::vector<POINTL> origins);
    // Glyph indexes with their origins; `characters` may be empty.
    static Text glyphs(std::vector<HGLYPH> glyphIndexes, std::vector<POINTL> origins,
                       std::u16string characters = {});
    Text(const Text&) = delete;
    Text(Text&& other) noexcept;
    // Hand the positions through STROBJ_bEnum in batches of `batch` instead of pgp.
    void enumerateOnly(ULONG batch);

    void enumStart() { next_ = 0; }
    bool enumNext(ULONG& count, GLYPHPOS*& positions);

private:
    void rebind();
    std::u16string chars_;
    std::vector<GLYPHPOS> positions_;
    ULONG batch_ = 0;
    std::size_t next_ = 0;
};

// A bitmap surface over its own bits: `stride` bytes per row, top row first.
std::shared_ptr<DdiSurface> makeBitmap(LONG width, LONG height, ULONG format, LONG stride = 0);
LONG strideFor(LONG width, ULONG format);

} // namespace ddi
