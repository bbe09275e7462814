/*
 * Implements the engine side of the driver interface declared in Ddi.h. The ddi helpers build
 * paths, clips, colour translations, transforms, brushes, text and bitmaps, and the extern "C"
 * services are what the driver calls back with those objects. Each service casts the interface
 * pointer it receives back to the ddi type it was built as. A shared atomic counter stamps
 * surfaces, complex clips and table translations with iUniq values. Path and Text build their
 * enumeration state in enumStart and then hand out batches on each enumNext call, so a driver must
 * restart before it enumerates again.
 */
#include "printer/ddi/DdiObjects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <limits>

// Linear search of the driver's function table; the first entry with a matching index wins, and
// null means the driver supplied no such entry.
PFN DdiDevice::find(ULONG index) const {
    for (const DRVFN& f : functions)
        if (f.iFunc == index) return f.pfn;
    return nullptr;
}

namespace ddi {

namespace {

std::atomic<ULONG> nextUniq{1};

// fetch_add keeps values distinct across threads; starting at 1 keeps 0 free for objects built by
// Clip::none and Translation::identity.
ULONG newUniq() { return nextUniq.fetch_add(1); }

} // namespace

ULONG newUniqForSurface() { return newUniq(); }

// Rounds to the nearest sixteenth and saturates instead of wrapping, e.g. 1.53 gives round(24.48)
// = 24.
FIX toFix(double v) {
    double f = std::round(v * 16.0);
    f = std::clamp(f, double(std::numeric_limits<FIX>::min()), double(std::numeric_limits<FIX>::max()));
    return static_cast<FIX>(f);
}

// ---- Path -------------------------------------------------------------------

Path::Path() {
    fl = 0;
    cCurves = 0;
}

// Opens a new figure at the point and leaves the previous one open.
void Path::moveTo(double x, double y) {
    figures_.push_back(Figure{{toFix(x), toFix(y)}, {}, false});
}

// Each segment adds one to cCurves, and any Bézier marks the whole path with PO_BEZIERS.
void Path::addSegment(bool bezier, std::initializer_list<POINTFIX> points) {
    if (figures_.empty() || figures_.back().closed) {
        // A segment after a closed figure starts where that figure started.
        POINTFIX start = figures_.empty() ? POINTFIX{0, 0} : figures_.back().start;
        figures_.push_back(Figure{start, {}, false});
    }
    Figure& f = figures_.back();
    f.segments.push_back(Segment{bezier, points});
    ++cCurves;
    if (bezier) fl |= PO_BEZIERS;
}

void Path::lineTo(double x, double y) { addSegment(false, {{toFix(x), toFix(y)}}); }

void Path::bezierTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    addSegment(true, {{toFix(x1), toFix(y1)}, {toFix(x2), toFix(y2)}, {toFix(x3), toFix(y3)}});
}

void Path::closeFigure() {
    if (!figures_.empty()) figures_.back().closed = true;
}

// Three lineTo calls add three segments; closeFigure supplies the edge back to the top-left
// corner.
void Path::addRectangle(double l, double t, double r, double b) {
    moveTo(l, t);
    lineTo(r, t);
    lineTo(r, b);
    lineTo(l, b);
    closeFigure();
}

void Path::addEllipse(double l, double t, double r, double b) {
    // Standard control-point factor for approximating a quarter ellipse with one cubic Bézier; the
    // four arcs run right, bottom, left, top and back to the right midpoint.
    const double k = 0.5522847498;
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    moveTo(r, cy);
    bezierTo(r, cy + k * ry, cx + k * rx, b, cx, b);
    bezierTo(cx - k * rx, b, l, cy + k * ry, l, cy);
    bezierTo(l, cy - k * ry, cx - k * rx, t, cx, t);
    bezierTo(cx + k * rx, t, r, cy - k * ry, r, cy);
    closeFigure();
}

// Rebuilds every batch, so the pointers from earlier enumNext calls become invalid. Consecutive
// segments of the same kind share a batch. For a figure of line, line, Bézier, the first batch
// holds the start point plus two line points and BEGINSUBPATH. The second holds the three Bézier
// points with PD_BEZIERS, ENDSUBPATH and CLOSEFIGURE if the figure is closed. A figure with no
// segments becomes one batch holding only its start.
void Path::enumStart() {
    batches_.clear();
    next_ = 0;
    for (const Figure& f : figures_) {
        std::size_t first = batches_.size();
        batches_.push_back(Batch{PD_BEGINSUBPATH, {f.start}});
        bool kindSet = false;
        for (const Segment& s : f.segments) {
            Batch* b = &batches_.back();
            bool batchBezier = b->flags & PD_BEZIERS;
            // The first segment never splits a batch; its kind is set on the subpath's opening
            // batch.
            if (kindSet && batchBezier != s.bezier) {
                batches_.push_back(Batch{0, {}});
                b = &batches_.back();
            }
            if (s.bezier) b->flags |= PD_BEZIERS;
            b->points.insert(b->points.end(), s.points.begin(), s.points.end());
            kindSet = true;
        }
        batches_.back().flags |= PD_ENDSUBPATH | (f.closed ? FLONG(PD_CLOSEFIGURE) : FLONG(0));
        (void)first;
    }
}

// Returns false together with the last batch, so the caller must still use out in that case. Only
// a call after the end gives an empty batch.
bool Path::enumNext(PATHDATA& out) {
    if (next_ >= batches_.size()) {
        out = {0, 0, nullptr};
        return false;
    }
    Batch& b = batches_[next_++];
    out.flags = b.flags;
    out.count = static_cast<ULONG>(b.points.size());
    out.pptfx = b.points.data();
    return next_ < batches_.size();
}

// Starts from inverted extremes so the first point sets all four edges; an empty path reports a
// zero rectangle instead of those extremes.
RECTFX Path::bounds() const {
    RECTFX r{std::numeric_limits<FIX>::max(), std::numeric_limits<FIX>::max(), std::numeric_limits<FIX>::min(),
             std::numeric_limits<FIX>::min()};
    auto take = [&](POINTFIX p) {
        r.xLeft = std::min(r.xLeft, p.x);
        r.yTop = std::min(r.yTop, p.y);
        r.xRight = std::max(r.xRight, p.x);
        r.yBottom = std::max(r.yBottom, p.y);
    };
    for (const Figure& f : figures_) {
        take(f.start);
        for (const Segment& s : f.segments)
            for (POINTFIX p : s.points) take(p);
    }
    if (figures_.empty()) r = {0, 0, 0, 0};
    return r;
}

// ---- Clip -------------------------------------------------------------------

Clip Clip::none(const RECTL& surface) {
    Clip c;
    c.iUniq = 0;
    c.rclBounds = surface;
    c.iDComplexity = DC_TRIVIAL;
    c.iFComplexity = FC_RECT;
    c.iMode = TC_RECTANGLES;
    c.fjOptions = 0;
    return c;
}

Clip Clip::rectangle(const RECTL& r) {
    Clip c = none(r);
    c.iDComplexity = DC_RECT;
    return c;
}

// Keeps its own copy of the path and issues a new uniq unless a nonzero one is passed, so equal
// clips can share one.
Clip Clip::region(const Path& path, ULONG uniq) {
    Clip c = none({0, 0, 0, 0});
    c.iDComplexity = DC_COMPLEX;
    c.iFComplexity = FC_COMPLEX;
    c.iMode = TC_PATHOBJ;
    c.iUniq = uniq ? uniq : newUniq();
    c.path_ = std::make_shared<Path>(path);
    RECTFX b = path.bounds();
    // Floors the left and top edges and rounds the right and bottom edges up to whole pixels. For
    // example, xRight 33 (2.0625 px) gives (33 + 15) >> 4 = 3, while 32 gives 2.
    c.rclBounds = {b.xLeft >> 4, b.yTop >> 4, (b.xRight + 15) >> 4, (b.yBottom + 15) >> 4};
    return c;
}

// ---- Translation ------------------------------------------------------------

Translation Translation::identity() {
    Translation t;
    t.iUniq = 0;
    t.flXlate = XO_TRIVIAL;
    t.iSrcType = PAL_RGB;
    t.iDstType = PAL_RGB;
    t.cEntries = 0;
    t.pulXlate = nullptr;
    return t;
}

// The table is moved in, and pulXlate points into this object's own vector.
Translation Translation::table(std::vector<ULONG> colours) {
    Translation t = identity();
    t.kind_ = Kind::Table;
    t.flXlate = XO_TABLE;
    t.iSrcType = PAL_INDEXED;
    t.table_ = std::move(colours);
    t.cEntries = static_cast<ULONG>(t.table_.size());
    t.pulXlate = t.table_.data();
    t.iUniq = newUniq();
    return t;
}

Translation Translation::bgrToRgb() {
    Translation t = identity();
    t.kind_ = Kind::BgrToRgb;
    t.flXlate = 0;
    t.iSrcType = PAL_BGR;
    return t;
}

Translation Translation::rgb565() {
    Translation t = identity();
    t.kind_ = Kind::Rgb565;
    t.flXlate = 0;
    t.iSrcType = PAL_BITFIELDS;
    return t;
}

// The copied base would still point at the other object's table, so pulXlate is pointed at this
// copy's table_ (null when it is empty).
Translation::Translation(const Translation& o) : XLATEOBJ(o), kind_(o.kind_), table_(o.table_) {
    pulXlate = table_.empty() ? nullptr : table_.data();
}

Translation& Translation::operator=(const Translation& o) {
    if (this != &o) {
        static_cast<XLATEOBJ&>(*this) = o;
        kind_ = o.kind_;
        table_ = o.table_;
        pulXlate = table_.empty() ? nullptr : table_.data();
    }
    return *this;
}

ULONG Translation::translate(ULONG c) const {
    switch (kind_) {
    case Kind::Identity: return c & 0xFFFFFF;  // device colours carry no fourth byte
    // An index past the end of the table translates to 0 rather than reading out of range.
    case Kind::Table: return c < table_.size() ? table_[c] : 0;
    // Swaps the low and high bytes: 0x112233 becomes 0x332211.
    case Kind::BgrToRgb: return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    case Kind::Rgb565: {
        ULONG r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
        // Widens 5- and 6-bit fields by repeating their top bits, so 0xF800 gives r = 0xF8 | 0x07
        // = 0xFF and the result 0x0000FF.
        r = (r << 3) | (r >> 2);
        g = (g << 2) | (g >> 4);
        b = (b << 3) | (b >> 2);
        return r | (g << 8) | (b << 16);
    }
    }
    return c;
}

// ---- Transform --------------------------------------------------------------

Transform::Transform(XFORML m) : matrix(m) { ulReserved = 0; }

// Checks run from most to least general, so a rotated and offset matrix reports GX_GENERAL and a
// scaled one with an offset reports GX_SCALE.
ULONG Transform::complexity() const {
    if (matrix.eM12 != 0 || matrix.eM21 != 0) return GX_GENERAL;
    if (matrix.eM11 != 1 || matrix.eM22 != 1) return GX_SCALE;
    if (matrix.eDx != 0 || matrix.eDy != 0) return GX_OFFSET;
    return GX_IDENTITY;
}

// ---- Brush ------------------------------------------------------------------

Brush Brush::solid(ULONG colour) {
    Brush b;
    b.iSolidColor = colour & 0xFFFFFF;
    b.pvRbrush = nullptr;
    b.flColorType = 0;
    return b;
}

// The pattern's rows are copied into a top-down bitmap the brush owns, so the caller's surface
// need not outlive the brush. hatch_ is set past HS_DDI_MAX so it matches no hatch style.
Brush Brush::pattern(SURFOBJ* target, SURFOBJ* pattern, Translation translation) {
    Brush b = solid(0);
    b.iSolidColor = 0xFFFFFFFF;
    b.target_ = target;
    b.translation_ = std::move(translation);
    b.hatch_ = HS_DDI_MAX + 1;
    if (pattern) {
        auto copy = makeBitmap(pattern->sizlBitmap.cx, pattern->sizlBitmap.cy, pattern->iBitmapFormat);
        const auto* from = static_cast<const std::uint8_t*>(pattern->pvScan0);
        auto* to = static_cast<std::uint8_t*>(copy->pvScan0);
        // Copies only as many bytes per row as both strides allow. A negative source lDelta walks
        // upward in memory from pvScan0.
        std::size_t row = std::min<std::size_t>(std::abs(pattern->lDelta), std::abs(copy->lDelta));
        for (LONG y = 0; y < pattern->sizlBitmap.cy; ++y)
            std::memcpy(to + y * copy->lDelta, from + static_cast<std::ptrdiff_t>(y) * pattern->lDelta, row);
        b.pattern_ = std::move(copy);
    }
    return b;
}

// The translation table maps index 0 to white.
Brush Brush::hatch(SURFOBJ* target, ULONG style, ULONG colour) {
    Brush b = solid(0);
    b.iSolidColor = 0xFFFFFFFF;
    b.target_ = target;
    b.hatch_ = style;
    b.translation_ = Translation::table({0xFFFFFF, colour & 0xFFFFFF});
    // Like every hatch, an 8 x 8 monochrome pattern: index 1 is the colour.
    static const std::uint8_t rows[6][8] = {
        {0, 0, 0, 0xFF, 0, 0, 0, 0},
        {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
        {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},
        {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    };
    auto pattern = makeBitmap(8, 8, BMF_1BPP);
    for (int y = 0; y < 8; ++y)
        static_cast<std::uint8_t*>(pattern->pvScan0)[y * pattern->lDelta] = style < 6 ? rows[style][y] : 0xFF;
    b.pattern_ = std::move(pattern);
    return b;
}

// The moved-from brush gives up memory_ so its destructor does not free the block, and it no
// longer reports a realization.
Brush::Brush(Brush&& o) noexcept
    : BRUSHOBJ(o), target_(o.target_), pattern_(std::move(o.pattern_)), translation_(std::move(o.translation_)),
      hatch_(o.hatch_), memory_(o.memory_) {
    o.memory_ = nullptr;
    o.pvRbrush = nullptr;
}

Brush::~Brush() { std::free(memory_); }

// Each call frees the previous block. Zero bytes still gives a one-byte block, so the result is
// non-null unless calloc fails, and the memory starts zeroed.
void* Brush::allocate(ULONG bytes) {
    std::free(memory_);
    memory_ = std::calloc(1, bytes ? bytes : 1);
    return memory_;
}

void* Brush::realization() {
    // Returns a realization already made and does not call the driver again. realizing_ makes a
    // nested request from inside DrvRealizeBrush return the current null instead of recursing.
    // Without a target device there is nothing to ask.
    if (pvRbrush || realizing_ || !target_ || !target_->hdev) return pvRbrush;
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(target_->hdev->find(INDEX_DrvRealizeBrush));
    if (!realize) return nullptr;
    realizing_ = true;
    BOOL ok = realize(this, target_, pattern_.get(), nullptr, &translation_, hatch_);
    realizing_ = false;
    // The pointer the driver stored is reported only when DrvRealizeBrush succeeds.
    return ok ? pvRbrush : nullptr;
}

// ---- Text -------------------------------------------------------------------

Text::Text(std::u16string characters, std::vector<POINTL> origins) : chars_(std::move(characters)) {
    // One character per glyph: the driver reads as many characters as positions.
    chars_.resize(origins.size(), u' ');
    // Each position starts with glyph handle 0 and no glyph data; only the origin is filled in.
    positions_.resize(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) positions_[i] = GLYPHPOS{0, nullptr, origins[i]};
    flAccel = 0;
    ulCharInc = 0;
    rclBkGround = {0, 0, 0, 0};
    rebind();
}

Text Text::glyphs(std::vector<HGLYPH> ids, std::vector<POINTL> origins, std::u16string characters) {
    // Pads the characters to the number of ids; the constructor then trims or pads them to the
    // number of origins.
    if (characters.size() < ids.size()) characters.resize(ids.size(), u' ');
    Text t(std::move(characters), std::move(origins));
    for (std::size_t i = 0; i < t.positions_.size() && i < ids.size(); ++i) t.positions_[i].hg = ids[i];
    t.flAccel |= SO_GLYPHINDEX_TEXTOUT;
    return t;
}

Text::Text(Text&& o) noexcept
    : STROBJ(o), chars_(std::move(o.chars_)), positions_(std::move(o.positions_)), batch_(o.batch_), next_(o.next_) {
    // Re-derives cGlyphs, pgp and pwszOrg from this object's own buffers rather than trusting the
    // copied STROBJ fields.
    rebind();
}

void Text::rebind() {
    cGlyphs = static_cast<ULONG>(positions_.size());
    // A batch size hides the position array, which tells the driver to enumerate with STROBJ_bEnum
    // instead.
    pgp = batch_ ? nullptr : positions_.data();
    pwszOrg = chars_.empty() ? nullptr : chars_.data();
}

void Text::enumerateOnly(ULONG batch) {
    // A batch of 0 is taken as 1, so enumeration always advances.
    batch_ = batch ? batch : 1;
    rebind();
}

// Hands out slices of positions_ without copying. With 5 positions and a batch of 2, the counts
// are 2, 2 and 1, and the last call returns false. Past the end, count is 0 and out is null.
bool Text::enumNext(ULONG& count, GLYPHPOS*& out) {
    ULONG step = batch_ ? batch_ : static_cast<ULONG>(positions_.size());
    std::size_t left = positions_.size() - std::min(next_, positions_.size());
    count = static_cast<ULONG>(std::min<std::size_t>(step, left));
    out = count ? positions_.data() + next_ : nullptr;
    next_ += count;
    return next_ < positions_.size();
}

// ---- bitmaps ----------------------------------------------------------------

LONG strideFor(LONG width, ULONG format) {
    int bits = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8
             : format == BMF_16BPP ? 16 : format == BMF_24BPP ? 24 : 32;
    // Rounds each row up to a whole 32-bit word: width 10 at 1bpp gives 4 bytes, and width 3 at
    // 24bpp gives (72 + 31) / 32 * 4 = 12.
    return static_cast<LONG>(((static_cast<std::int64_t>(width) * bits + 31) / 32) * 4);
}

// Only the SURFOBJ base is zeroed; the derived members keep their constructed state. A
// non-positive stride is computed from the format, and a negative height yields an empty buffer.
std::shared_ptr<DdiSurface> makeBitmap(LONG width, LONG height, ULONG format, LONG stride) {
    auto s = std::make_shared<DdiSurface>();
    std::memset(static_cast<SURFOBJ*>(s.get()), 0, sizeof(SURFOBJ));
    if (stride <= 0) stride = strideFor(width, format);
    s->ownBits.assign(static_cast<std::size_t>(stride) * std::max<LONG>(height, 0), 0);
    s->hsurf = s.get();
    s->sizlBitmap = {width, height};
    s->cjBits = static_cast<ULONG>(s->ownBits.size());
    s->pvBits = s->ownBits.data();
    s->pvScan0 = s->ownBits.data();
    s->lDelta = stride;
    s->iUniq = newUniq();
    s->iBitmapFormat = format;
    s->iType = STYPE_BITMAP;
    s->fjBitmap = BMF_TOPDOWN;
    return s;
}

} // namespace ddi

// ---- the C services -----------------------------------------------------------

namespace {
// Per thread, so drivers running on different threads do not see each other's errors.
thread_local ULONG lastError = 0;
}

extern "C" {

// Every service that casts a PATHOBJ expects one made as a ddi::Path.
void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    if (ppo) static_cast<ddi::Path*>(ppo)->enumStart();
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    if (!ppo || !ppd) return FALSE;
    return static_cast<ddi::Path*>(ppo)->enumNext(*ppd) ? TRUE : FALSE;
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* r) {
    if (ppo && r) *r = static_cast<ddi::Path*>(ppo)->bounds();
}

void EngDeletePath(PATHOBJ* ppo) { delete static_cast<ddi::Path*>(ppo); }

// Returns a fresh copy that the caller owns and must pass to EngDeletePath. Clips that are not
// DC_COMPLEX have no path.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
    if (!pco || pco->iDComplexity != DC_COMPLEX) return nullptr;
    const ddi::Path* path = static_cast<ddi::Clip*>(pco)->path();
    return path ? new ddi::Path(*path) : nullptr;
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG c) {
    // A null translation passes the colour through unchanged, including its top byte.
    return pxlo ? static_cast<ddi::Translation*>(pxlo)->translate(c) : c;
}

ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) {
    return pxlo && (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : nullptr;
}

// The colours are copied, so the caller may free pulColors. The mask flags are not used, and a
// null colour list gives an empty palette.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
    auto* p = new DdiPalette;
    p->mode = iMode;
    if (pulColors) p->colours.assign(pulColors, pulColors + cColors);
    return p;
}

BOOL EngDeletePalette(HPALETTE hpal) {
    if (!hpal) return FALSE;
    delete hpal;
    return TRUE;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* out) {
    if (!pxo) return DDI_ERROR;
    auto* t = static_cast<ddi::Transform*>(pxo);
    // out may be null when only the complexity is wanted.
    if (out) *out = t->matrix;
    return t->complexity();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) { return pbo ? static_cast<ddi::Brush*>(pbo)->realization() : nullptr; }

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    return pbo ? static_cast<ddi::Brush*>(pbo)->allocate(cj) : nullptr;
}

PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile) {
    if (!pfo) return nullptr;
    auto* f = static_cast<ddi::Font*>(pfo);
    // The size is written even for an empty file, which reports 0 and returns null.
    if (pcjFile) *pcjFile = static_cast<ULONG>(f->file().size());
    return f->file().empty() ? nullptr : const_cast<std::uint8_t*>(f->file().data());
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) { return pfo ? static_cast<ddi::Font*>(pfo)->metrics() : nullptr; }

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) { return pfo ? static_cast<ddi::Font*>(pfo)->transform() : nullptr; }

void STROBJ_vEnumStart(STROBJ* pstro) {
    if (pstro) static_cast<ddi::Text*>(pstro)->enumStart();
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
    if (!pstro || !pc || !ppgpos) return FALSE;
    return static_cast<ddi::Text*>(pstro)->enumNext(*pc, *ppgpos) ? TRUE : FALSE;
}

// The surface has no bits: pvBits, pvScan0 and lDelta stay zero, which is why EngBitBlt and
// EngEraseSurface refuse it.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    if (sizl.cx <= 0 || sizl.cy <= 0) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new DdiSurface;
    std::memset(static_cast<SURFOBJ*>(s), 0, sizeof(SURFOBJ));
    s->dhsurf = dhsurf;
    s->hsurf = s;
    s->sizlBitmap = sizl;
    s->iBitmapFormat = iFormatCompat;
    s->iType = STYPE_DEVICE;
    s->iUniq = ddi::newUniqForSurface();
    return s;
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    if (!hsurf || !hdev) return FALSE;
    hsurf->hdev = hdev;
    // Copies the device's dhpdev so the driver can reach its own device from the surface.
    hsurf->dhpdev = hdev->dhpdev;
    hsurf->hooks = flHooks;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF hsurf) {
    if (!hsurf) return FALSE;
    delete hsurf;
    return TRUE;
}

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG, PVOID pvBits) {
    if (sizl.cx <= 0 || sizl.cy <= 0) return nullptr;
    auto* s = new DdiSurface;
    std::memset(static_cast<SURFOBJ*>(s), 0, sizeof(SURFOBJ));
    // An lWidth of 0 asks for the computed stride; the stride's sign says whether the caller's
    // rows run upward in memory.
    LONG stride = lWidth ? lWidth : ddi::strideFor(sizl.cx, iFormat);
    std::size_t bytes = static_cast<std::size_t>(std::abs(stride)) * sizl.cy;
    if (!pvBits) {
        s->ownBits.assign(bytes, 0);
        pvBits = s->ownBits.data();
        // Bits the surface owns are always top-down, whatever sign lWidth had.
        stride = std::abs(stride);
    }
    s->hsurf = s;
    s->sizlBitmap = sizl;
    s->cjBits = static_cast<ULONG>(bytes);
    s->lDelta = stride;
    s->pvScan0 = pvBits;
    // For upward rows, the lowest address is the bottom row: with 3 rows and stride -40, pvBits is
    // pvScan0 - 80.
    s->pvBits = stride < 0 ? static_cast<std::uint8_t*>(pvBits) + static_cast<std::ptrdiff_t>(stride) * (sizl.cy - 1)
                           : pvBits;
    s->iBitmapFormat = iFormat;
    s->iType = STYPE_BITMAP;
    s->fjBitmap = stride > 0 ? USHORT(BMF_TOPDOWN) : USHORT(0);
    s->iUniq = ddi::newUniqForSurface();
    return s;
}

// No locking takes place: the handle is the surface itself, and unlocking does nothing.
SURFOBJ* EngLockSurface(HSURF hsurf) { return hsurf; }

void EngUnlockSurface(SURFOBJ*) {}

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
               POINTL*, ROP4) {
    // Only a device surface reaches here from the printer driver, and it has no
    // bits to combine: the operation cannot be carried out.
    (void)psoTrg;
    EngSetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    // Fills only 32bpp bitmaps, one ULONG per pixel.
    if (!pso || !prcl || pso->iType != STYPE_BITMAP || pso->iBitmapFormat != BMF_32BPP) {
        EngSetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The rectangle is clipped to the surface. If nothing is left, the loops do not run and the
    // call still succeeds.
    RECTL r{std::max<LONG>(prcl->left, 0), std::max<LONG>(prcl->top, 0), std::min(prcl->right, pso->sizlBitmap.cx),
            std::min(prcl->bottom, pso->sizlBitmap.cy)};
    for (LONG y = r.top; y < r.bottom; ++y) {
        auto* row = reinterpret_cast<ULONG*>(static_cast<std::uint8_t*>(pso->pvScan0) + std::ptrdiff_t(y) * pso->lDelta);
        for (LONG x = r.left; x < r.right; ++x) row[x] = iColor;
    }
    return TRUE;
}

int EngWideCharToMultiByte(ULONG codePage, const WCHAR* wide, int cjWide, char* out, int cjOut) {
    if (!wide || cjWide < 0 || !out || cjOut <= 0) return -1;
    // Any other code page converts as WINDOWS-1252, though it is cached under its own number.
    const char* name = codePage == 936 ? "GBK" : codePage == 932 ? "SHIFT_JIS" : codePage == 950 ? "BIG5"
                     : codePage == 949 ? "CP949" : "WINDOWS-1252";
    // One converter per code page and thread, opened on first use.
    struct Converter {
        ULONG codePage;
        iconv_t cd;
    };
    struct Converters {
        std::vector<Converter> open;
        ~Converters() {
            for (Converter& c : open) iconv_close(c.cd);
        }
    };
    thread_local Converters converters;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    for (const Converter& c : converters.open)
        if (c.codePage == codePage) cd = c.cd;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = iconv_open(name, "UTF-16LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
        converters.open.push_back({codePage, cd});
    }
    // Resets shift state left by an earlier conversion on the reused converter.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in;
    // cjWide counts bytes, so an odd last byte is dropped. The UTF-16LE bytes are built
    // explicitly, whatever the host byte order.
    for (int i = 0; i < cjWide / 2; ++i) {
        in.push_back(static_cast<char>(wide[i] & 0xFF));
        in.push_back(static_cast<char>(wide[i] >> 8));
    }
    char* inp = in.data();
    std::size_t inLeft = in.size();
    char* outp = out;
    std::size_t outLeft = static_cast<std::size_t>(cjOut);
    std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // Any iconv failure returns -1, including output that does not fit in cjOut; bytes already
    // written are not reported.
    if (r == static_cast<std::size_t>(-1)) return -1;
    return static_cast<int>(outp - out);
}

void EngSetLastError(ULONG iError) { lastError = iError; }

ULONG EngGetLastError() { return lastError; }

} // extern "C"
