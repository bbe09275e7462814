// The paint device and the engine's job, state and clip. The engine turns
// QPainter state and drawing into driver calls: shapes become paths in device
// pixels, pens line attributes, clips one path (or rectangle) per change,
// images bitmaps over the image's own rows, and text glyph indexes with their
// origins.
#include "printer/qt/ScrivexPaintEngine.h"

#include <QPageLayout>
#include <private/qpagedpaintdevice_p.h>

#include <climits>

namespace scrivex {

namespace {

// The page layout follows from the settings; the device cannot change it.
class FixedLayout : public QPagedPaintDevicePrivate {
public:
    // Each setter succeeds only when asked for what the layout already is, and never changes it,
    // so Qt's page setters cannot move the page off the driver's surface; the device constructor
    // fills layout once.
    bool setPageLayout(const QPageLayout& l) override { return l.isEquivalentTo(layout); }
    bool setPageSize(const QPageSize& s) override { return s.isEquivalentTo(layout.pageSize()); }
    bool setPageOrientation(QPageLayout::Orientation o) override { return o == layout.orientation(); }
    bool setPageMargins(const QMarginsF& m, QPageLayout::Unit units) override {
        return (m - layout.margins(units)).isNull();
    }
    QPageLayout pageLayout() const override { return layout; }
    QPageLayout layout;
};

} // namespace

// When the driver refuses the settings, session_ stays null: valid() is false, error() holds the
// reason and begin() fails without a driver call.
ScrivexPaintEngine::ScrivexPaintEngine(const PdfDevMode& settings, const QString& outputPath,
                   const ScrivexPaintDevice::DocumentInfo& info)
    : QPaintEngine(PrimitiveTransform | PatternTransform | PixmapTransform | PainterPaths | Antialiasing |
                   AlphaBlend | ConstantOpacity | PatternBrush),
      outputPath_(outputPath), info_(info) {
    session_ = ddi::DriverSession::open(&DrvEnableDriver, &settings, sizeof settings);
    if (!session_) error_ = QStringLiteral("the printer driver did not accept the settings");
}

// A device prints one document: once finished_ is set, every later begin fails.
bool ScrivexPaintEngine::begin(QPaintDevice*) {
    if (!session_ || finished_) {
        if (finished_) fail(QStringLiteral("the document is already written"));
        return false;
    }
    matrix_ = QTransform();
    pen_ = QPen();
    brush_ = QBrush();
    clips_.clear();
    clipEnabled_ = false;
    clipDirty_ = true;
    DocInfoRecord record{};
    // Copies at most size − 1 units into the zero-initialised record, so each field keeps a
    // terminating zero; a 300-unit title in a 256-unit slot would keep its first 255.
    auto put = [](char16_t* slot, std::size_t size, const QString& text) {
        const std::size_t n = std::min<std::size_t>(size - 1, static_cast<std::size_t>(text.size()));
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, slot);
    };
    const std::u16string name = info_.title.isEmpty() ? u"Document" : info_.title.toStdU16String();
    // With events the order is beforeStart, startDoc, afterStart, then the first page, and no
    // document record is sent. A refusal goes through cancelled(), so end() makes no driver call
    // and begin() refuses from then on.
    if (events_) {
        if (!events_->beforeStart(QString::fromStdU16String(name)))
            return cancelled(QStringLiteral("the job was cancelled"));
        if (!session_->startDoc(name.c_str(), 1))
            return cancelled(QStringLiteral("the printer driver refused the document"));
        if (!events_->afterStart()) return cancelled(QStringLiteral("the job was cancelled"));
        started_ = true;
        if (!session_->startPage()) return fail(QStringLiteral("the printer driver could not begin a page"));
        return true;
    }
    // The path needs room for its terminating zero and, unlike the other fields, is refused rather
    // than cut, since a cut path would name another file.
    if (static_cast<std::size_t>(outputPath_.size()) >= std::size(record.outputPath))
        return fail(QStringLiteral("the output path is too long"));
    put(record.title, std::size(record.title), info_.title);
    put(record.subject, std::size(record.subject), info_.subject);
    put(record.author, std::size(record.author), info_.author);
    put(record.keywords, std::size(record.keywords), info_.keywords);
    put(record.creator, std::size(record.creator), info_.creator);
    put(record.outputPath, std::size(record.outputPath), outputPath_);
    if (!session_->startDoc(name.c_str(), 1) || session_->escape(ESC_SET_DOCINFO, sizeof record, &record) != 1)
        return fail(QStringLiteral("the printer driver refused the document"));
    started_ = true;
    if (!session_->startPage()) return fail(QStringLiteral("the printer driver could not begin a page"));
    return true;
}

// The result is false when anything failed during the job, including a drawing call that check()
// saw refused, not only the closing calls.
bool ScrivexPaintEngine::end() {
    if (!started_) return false;
    bool ok = session_->sendPage() == TRUE;
    // endDoc runs even when sendPage failed, and both failures end up in ok.
    ok = session_->endDoc() == TRUE && ok;
    started_ = false;
    finished_ = true;
    fonts_.clear();
    memoryFonts_.clear();
    fontBytes_.clear();
    characters_.clear();
    if (!ok)
        fail(QStringLiteral("the PDF file could not be written whole (a full disk, a file-size limit, "
                            "no temporary folder or no memory); nothing was left at the output path"));
    if (events_) events_->afterEnd(!failed_);
    return !failed_;
}

bool ScrivexPaintEngine::newPage() {
    if (!started_ || !isActive()) return false;
    if (!session_->sendPage() || !session_->startPage())
        return fail(QStringLiteral("the printer driver could not begin a page"));
    clipDirty_ = true;  // the driver forgets its clip at the page's end
    // The glyph-run clip is dropped with the page for the same reason.
    runClip_.reset();
    return true;
}

// The transform is taken before the clip, so a clip set in the same update is mapped with the new
// transform.
void ScrivexPaintEngine::updateState(const QPaintEngineState& state) {
    const DirtyFlags flags = state.state();
    if (flags & DirtyTransform) matrix_ = state.transform();
    if (flags & DirtyPen) pen_ = state.pen();
    if (flags & DirtyBrush) brush_ = state.brush();
    if (flags & DirtyClipPath) updateClip(state.clipPath(), state.clipOperation());
    if (flags & DirtyClipRegion) {
        QPainterPath path;
        path.addRegion(state.clipRegion());
        updateClip(path, state.clipOperation());
    }
    // Switching the clip on or off keeps the stored paths; the next drawing call rebuilds the
    // driver's clip.
    if (flags & DirtyClipEnabled) {
        clipEnabled_ = state.isClipEnabled();
        clipDirty_ = true;
    }
}

// Keeps the first reason and returns false, so callers can return fail(...) directly.
bool ScrivexPaintEngine::fail(const QString& why) {
    if (!failed_) error_ = why;
    failed_ = true;
    return false;
}

void ScrivexPaintEngine::check(BOOL ok) {
    if (!ok) fail(QStringLiteral("the printer driver refused a drawing call"));
}

// Clips are stored in device pixels under the transform in force now, so a later transform leaves
// them in place. IntersectClip only appends, and clipOf intersects the paths when a drawing call
// needs the clip.
void ScrivexPaintEngine::updateClip(const QPainterPath& path, Qt::ClipOperation op) {
    clipDirty_ = true;
    const QPainterPath device = matrix_.map(path);
    switch (op) {
    case Qt::NoClip:
        clips_.clear();
        clipEnabled_ = false;
        break;
    case Qt::ReplaceClip:
        clips_.clear();
        clips_.push_back(device);
        clipEnabled_ = true;
        break;
    case Qt::IntersectClip:
        clips_.push_back(device);
        clipEnabled_ = true;
        break;
    }
}

// Rebuilt only after a clip change or a new page marked it dirty; a disabled clip is built from no
// paths, which gives the whole surface.
ddi::Clip& ScrivexPaintEngine::currentClip() {
    if (!clipDirty_ && clip_) return *clip_;
    clipDirty_ = false;
    clip_ = clipOf(clipEnabled_ ? clips_ : std::vector<QPainterPath>{});
    return *clip_;
}

// The intersection of device paths as the driver's clip.
ddi::Clip ScrivexPaintEngine::clipOf(const std::vector<QPainterPath>& clips) {
    if (clips.empty()) return ddi::Clip::none(session_->bounds());
    QPainterPath region = clips.front();
    for (std::size_t i = 1; i < clips.size(); ++i) region = region.intersected(clips[i]);
    // A single axis-aligned rectangle goes as a rectangle clip, and any other shape as a path clip
    // with a fresh number, 1 for the first.
    if (auto box = asRectangle(region)) return ddi::Clip::rectangle(toRect(*box));
    return ddi::Clip::region(toDevicePath(region), ++clipUniq_);
}

// A job its events refused: nothing is written and the device is done.
bool ScrivexPaintEngine::cancelled(const QString& why) {
    // started_ stays false, so end() returns false without calling the driver, and finished_ makes
    // any later begin fail.
    finished_ = true;
    return fail(why);
}

// The page layout comes from the driver's capabilities, with pixels turned into points: at 600 dpi
// a paper 4960 pixels wide is 4960 × 72 / 600 = 595.2 points. The horizontal offset serves as all
// four margins. A landscape paper is passed to QPageSize transposed, and the orientation says
// landscape.
ScrivexPaintDevice::ScrivexPaintDevice(const PdfDevMode& settings, const QString& outputPath,
                                       const DocumentInfo& info)
    : QPagedPaintDevice(new FixedLayout),
      engine_(std::make_unique<ScrivexPaintEngine>(settings, outputPath, info)) {
    if (const GDIINFO* caps = engine_->caps()) {
        // A zero resolution falls back to 600 dpi.
        const double dpi = caps->ulLogPixelsX ? caps->ulLogPixelsX : 600;
        const double toPoints = 72.0 / dpi;
        const QSizeF paper(caps->szlPhysSize.cx * toPoints, caps->szlPhysSize.cy * toPoints);
        const double margin = caps->ptlPhysOffset.x * toPoints;
        const auto orientation = paper.width() > paper.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
        QPageSize size(orientation == QPageLayout::Landscape ? paper.transposed() : paper, QPageSize::Point, QString(),
                       QPageSize::FuzzyMatch);
        static_cast<FixedLayout*>(d)->layout =
            QPageLayout(size, orientation, QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    }
}

ScrivexPaintDevice::~ScrivexPaintDevice() {
    // A painter left open ends its job before the engine goes.
    if (engine_ && engine_->isActive()) engine_->end();
}

bool ScrivexPaintDevice::isValid() const { return engine_->valid(); }
QString ScrivexPaintDevice::errorString() const { return engine_->error(); }
bool ScrivexPaintDevice::newPage() { return engine_->newPage(); }
bool ScrivexPaintDevice::drawGlyphRun(const GlyphRun& run, const std::vector<QPainterPath>& clips) {
    return engine_->drawRun(run, clips);
}
// begin() reads events_, so events set after painting began miss the running job.
void ScrivexPaintDevice::setJobEvents(JobEvents* events) { engine_->events_ = events; }

quint32 ScrivexPaintDevice::escape(quint32 code, quint32 inBytes, const void* in, quint32 outBytes, void* out) {
    if (!engine_->session_) return 0;
    return engine_->session_->escape(code, inBytes, in, outBytes, out);
}
QPaintEngine* ScrivexPaintDevice::paintEngine() const { return engine_.get(); }

int ScrivexPaintDevice::resolution() const {
    const GDIINFO* caps = engine_->caps();
    return caps ? static_cast<int>(caps->ulLogPixelsX) : 600;
}

QPointF ScrivexPaintDevice::marginPixels() const {
    const GDIINFO* caps = engine_->caps();
    return caps ? QPointF(caps->ptlPhysOffset.x, caps->ptlPhysOffset.y) : QPointF();
}

// Without capabilities every metric is 0 except PdmDevicePixelRatio, which is 1.
int ScrivexPaintDevice::metric(PaintDeviceMetric metric) const {
    const GDIINFO* caps = engine_->caps();
    if (!caps) return metric == PdmDevicePixelRatio ? 1 : 0;
    // Sizes are millimetres, or micrometres when negative.
    auto millimetres = [](LONG v) { return v < 0 ? static_cast<int>(-v / 1000) : static_cast<int>(v); };
    switch (metric) {
    case PdmWidth: return static_cast<int>(caps->ulHorzRes);
    case PdmHeight: return static_cast<int>(caps->ulVertRes);
    // A size of −210000 micrometres gives 210 mm; the division truncates, so −210900 gives 210
    // too.
    case PdmWidthMM: return millimetres(caps->ulHorzSize);
    case PdmHeightMM: return millimetres(caps->ulVertSize);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmPhysicalDpiX: return static_cast<int>(caps->ulLogPixelsX);
    case PdmDpiY:
    case PdmPhysicalDpiY: return static_cast<int>(caps->ulLogPixelsY);
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return QPagedPaintDevice::metric(metric);
    }
}

} // namespace scrivex
