/*
 * Implements the chart widget: it lays out the chart model through ComputeLayout with Qt font
 * metrics, paints the panel, grid, series, axes, legend and assist points into any painter, and
 * turns mouse input into assist-point drags, axis-value prompts and rubber-band zooms. Every
 * pixel/value conversion, hit test and snap recomputes the layout of the widget's rectangle, and
 * each layout first refreshes the automatic axis ranges held in the mutable model. The main-chart
 * functions hand the model and the record to the view functions, then repaint and emit
 * StateChanged or AssistPointsChanged so the owning window can update its controls. Input errors
 * go through a replaceable reporter and axis values through a replaceable prompt; the constructor
 * installs Qt dialogs for both.
 */
#include "charts/RoughnessChart.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/UnitTexts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QInputDialog>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace rugolens {

namespace {

// Title-bar width a frame takes besides the title: icon, buttons, padding.
constexpr int kTitleBarAllowance = 160;

QColor ToQColor(TRgb c) { return QColor(c.R, c.G, c.B); }
// Both overloads read the bytes as UTF-8; the string_view one passes the size because a view need
// not end in a null character.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Lets ComputeLayout measure text with Qt fonts. It keeps a reference to the QFontMetricsF, so it
// must not outlive it; LayoutIn creates both on its stack for a single ComputeLayout call.
class QtTextMetrics final : public TTextMetrics {
public:
    explicit QtTextMetrics(const QFontMetricsF& fm) : fm_(fm) {}
    double Width(std::string_view utf8) const override {
        return fm_.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    double Height() const override { return fm_.height(); }
    double Ascent() const override { return fm_.ascent(); }

private:
    const QFontMetricsF& fm_;
};

// The scale is the logical vertical DPI over 96: a 96 dpi screen gives 1.0 and a 600 dpi printer
// gives 6.25. A null device or a non-positive DPI gives 1.0.
double ScaleOf(const QPaintDevice* device) {
    if (!device) return 1.0;
    const double s = device->logicalDpiY() / 96.0;
    return s > 0.0 ? s : 1.0;
}

// Hairlines on screen; lines of the same visual weight on paper.
QPen LinePen(const QColor& colour, double scale, Qt::PenStyle style = Qt::SolidLine) {
    // Width 0 is Qt's cosmetic one-pixel pen. A scale up to 1.5 keeps it, and above that the width
    // is the rounded scale, so 6.25 gives 6. Flat caps keep line ends from reaching half a width
    // past their endpoints.
    QPen pen(colour, scale <= 1.5 ? 0.0 : std::round(scale), style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

TPositionReadout ToReadout(const TPositionTexts& t) {
    TPositionReadout r;
    r.MouseX = Q(t.MouseX);
    r.MouseY = Q(t.MouseY);
    r.AssistUpdated = t.AssistUpdated;
    r.Point1X = Q(t.Point1X);
    r.Point1Y = Q(t.Point1Y);
    r.Point2X = Q(t.Point2X);
    r.Point2Y = Q(t.Point2Y);
    r.SpaceDx = Q(t.SpaceDx);
    r.SpaceDy = Q(t.SpaceDy);
    r.Status = Q(t.Status);
    return r;
}

}  // namespace

// Mouse tracking makes move events arrive without a pressed button, which keeps the position
// readout live. The opaque-paint attribute applies because Render fills the whole rectangle, so Qt
// need not erase first. Both defaults below can be replaced through their setters.
TRoughnessChart::TRoughnessChart(QWidget* parent) : QWidget(parent) {
    SelectedPoint = 0;
    PickRadius = 100;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    prompt_ = [this](TAxisId) -> std::optional<QString> {
        const std::unique_ptr<QInputDialog> dialog = MakeAxisValueDialog(this);
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        return dialog->textValue();
    };
    reportError_ = [this](const QString& text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };
}

TRoughnessChart::~TRoughnessChart() = default;

std::unique_ptr<QInputDialog> TRoughnessChart::MakeAxisValueDialog(QWidget* parent) {
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setWindowTitle(QStringLiteral("Axis value"));
    dialog->setLabelText(QStringLiteral("Axis value:"));
    dialog->setOkButtonText(QStringLiteral("OK"));
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    dialog->setInputMode(QInputDialog::TextInput);
    // A dialog this small would have its title cut short by the frame: room
    // for the title (in bold, as many title bars draw it), the window icon
    // and the frame's buttons.
    // The dialog's layout sets its size from its contents, so the room is
    // asked for by its prompt.
    QFont titleFont = dialog->font();
    titleFont.setBold(true);
    // The prompt label gets the bold title width plus the frame allowance. When the dialog has no
    // label child, nothing is widened.
    const int width = QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + kTitleBarAllowance;
    if (auto* prompt = dialog->findChild<QLabel*>()) prompt->setMinimumWidth(width);
    return dialog;
}

// Returns the new series' index; on an empty chart this is 0.
int TRoughnessChart::AddSeries(TChartSeries series) {
    model_.Series.push_back(std::move(series));
    update();
    return SeriesCount() - 1;
}

// Ranges are refreshed before the reference is handed out, so a caller reading Minimum or Maximum
// sees what the next layout would use.
TChartAxis& TRoughnessChart::Axis(TAxisId id) {
    model_.UpdateAutomaticRanges();
    return model_.Axis(id);
}

void TRoughnessChart::SetAllowZoom(bool on) {
    // Returning when nothing changes keeps a second SetAllowZoom(true) from overwriting the saved
    // ranges with already-zoomed ones.
    if (allowZoom_ == on) return;
    if (on) {
        // a rubber band dragged up and to the left returns to these ranges
        model_.UpdateAutomaticRanges();
        beforeZoom_ = model_.Axes;
    }
    allowZoom_ = on;
    // Switching zoom either way drops any rubber band in progress.
    banding_ = false;
    update();
    emit StateChanged();
}

// --- geometry ---

TChartLayout TRoughnessChart::LayoutIn(const QRectF& target, const QFont& font, const QPaintDevice* device) const {
    // ComputeLayout reads the axis ranges, so they are brought up to date first; model_ is mutable
    // so that this works from const members.
    model_.UpdateAutomaticRanges();
    const QFontMetricsF fm(font, device);
    const QtTextMetrics metrics(fm);
    return ComputeLayout(model_, {target.x(), target.y(), target.width(), target.height()}, metrics, ScaleOf(device));
}

TChartLayout TRoughnessChart::Layout() const {
    // Uses the widget's own font and DPI, which is the geometry of mouse events and on-screen hit
    // tests.
    return LayoutIn(QRectF(rect()), font(), this);
}

TChartLayout TRoughnessChart::LayoutFor(QPainter& painter, const QRectF& target) const {
    // Resolving the font against the painter's device makes text sizes match that device, for
    // example a printer's resolution.
    return LayoutIn(target, QFont(font(), painter.device()), painter.device());
}

TPixel TRoughnessChart::ValueToPixel(TChartPoint value) const { return rugolens::ValueToPixel(Layout(), value); }

TChartPoint TRoughnessChart::PixelToValue(TPixel pixel) const { return rugolens::PixelToValue(Layout(), pixel); }

// --- drawing ---

void TRoughnessChart::Render(QPainter& painter, const QRectF& target, bool overlay) const {
    // The whole drawing sits between save and restore, so the caller's painter comes back
    // unchanged.
    painter.save();
    const QFont chartFont(font(), painter.device());
    painter.setFont(chartFont);
    // Antialiasing is off so that hairlines, ticks and grid lines land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const TChartLayout layout = LayoutIn(target, chartFont, painter.device());
    const double s = layout.Scale;
    const TChartAppearance& look = model_.Appearance;
    const TPlotRect& plot = layout.Plot;
    const QRect plotRect(plot.Left, plot.Top, plot.Width(), plot.Height());

    // panel
    if (look.Gradient) {
        QLinearGradient g(target.topLeft(), target.bottomLeft());
        g.setColorAt(0.0, ToQColor(look.Colour));
        g.setColorAt(1.0, ToQColor(look.GradientEnd));
        painter.fillRect(target, g);
    } else {
        painter.fillRect(target, ToQColor(look.Colour));
    }
    if (look.Bevels) {
        // two lowered bevels: shadow on the top and left, light on the bottom and right
        const double w = layout.Bevel / 2;
        for (int k = 0; k < 2; ++k) {
            const QRectF r = target.adjusted(k * w + w / 2, k * w + w / 2, -(k * w + w / 2), -(k * w + w / 2));
            painter.setPen(QPen(QColor(128, 128, 128), w));
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.setPen(QPen(QColor(255, 255, 255), w));
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
        }
    }
    if (!layout.Title.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(QPointF(layout.TitleX, layout.TitleBaseline), Q(layout.Title));
    }

    // grid
    for (const TAxisLayout& a : layout.Axes) {
        const TChartAxis& axis = model_.Axis(a.Id);
        if (!a.Visible) continue;
        auto gridLine = [&](double px) {
            // The strict comparisons skip grid lines that would fall on the plot's edges, where
            // the frame is drawn.
            const int p = static_cast<int>(std::lround(px));
            if (a.Vertical) {
                if (p > plot.Top && p < plot.Bottom) painter.drawLine(plot.Left, p, plot.Right - 1, p);
            } else if (p > plot.Left && p < plot.Right) {
                painter.drawLine(p, plot.Top, p, plot.Bottom - 1);
            }
        };
        // Minor grid lines are drawn before major ones, so a major line covers a minor one at the
        // same place.
        if (axis.MinorGrid) {
            painter.setPen(LinePen(ToQColor(axis.MinorGridColour), s, Qt::DotLine));
            for (double px : a.Minor) gridLine(px);
        }
        if (axis.Grid) {
            painter.setPen(LinePen(ToQColor(axis.GridColour), s, Qt::DotLine));
            for (const TTick& t : a.Major) gridLine(t.Pixel);
        }
    }

    // series
    painter.save();
    // Clipping to the plot keeps points outside the axis ranges off the axes, labels and legend.
    painter.setClipRect(plotRect);
    for (const TChartSeries& series : model_.Series) {
        if (!series.Visible || series.Count() == 0) continue;
        const std::vector<TPixel> pts = DecimatedPolyline(layout, series);
        painter.setPen(LinePen(ToQColor(series.Colour), s));
        // A lone point is drawn as a point rather than as a polyline with one vertex.
        if (pts.size() == 1) {
            painter.drawPoint(pts[0].X, pts[0].Y);
        } else {
            std::vector<QPoint> q;
            q.reserve(pts.size());
            for (const TPixel& p : pts) q.emplace_back(p.X, p.Y);
            painter.drawPolyline(q.data(), static_cast<int>(q.size()));
        }
    }
    painter.restore();

    // frame and axes
    if (look.FramePlot) {
        painter.setPen(LinePen(Qt::black, s));
        painter.drawRect(plot.Left - 1, plot.Top - 1, plot.Width() + 1, plot.Height() + 1);
    }
    painter.setPen(LinePen(Qt::black, s));
    for (const TAxisLayout& a : layout.Axes) {
        if (!a.Visible) continue;
        // Left-axis ticks point left (negative x) and right-axis ticks point right; bottom ticks
        // always point down.
        const double dir = (a.Id == TAxisId::Left) ? -1.0 : 1.0;  // away from the plot
        const double line = a.LinePos;
        if (a.Vertical) {
            painter.drawLine(QPointF(line, plot.Top), QPointF(line, plot.Bottom));
        } else {
            // The bottom axis line starts one pixel left of the plot so that it meets the frame
            // drawn at Left - 1.
            painter.drawLine(QPointF(plot.Left - 1, line), QPointF(plot.Right, line));
        }
        for (const TTick& t : a.Major) {
            const double p = std::round(t.Pixel);
            if (a.Vertical) {
                painter.drawLine(QPointF(line, p), QPointF(line + dir * a.TickLength, p));
            } else {
                painter.drawLine(QPointF(p, line), QPointF(p, line + a.TickLength));
            }
        }
        for (double m : a.Minor) {
            const double p = std::round(m);
            if (a.Vertical) {
                painter.drawLine(QPointF(line, p), QPointF(line + dir * a.MinorLength, p));
            } else {
                painter.drawLine(QPointF(p, line), QPointF(p, line + a.MinorLength));
            }
        }
        painter.setPen(Qt::black);
        for (const TTick& t : a.Major) {
            if (t.Label.empty()) continue;
            const TRectD& b = t.LabelBox;
            painter.drawText(QRectF(b.Left, b.Top, b.Width, b.Height).adjusted(-2, 0, 2, 0), Qt::AlignCenter,
                             Q(t.Label));
        }
        if (!a.Title.empty()) {
            const TRectD& b = a.TitleBox;
            if (a.Vertical) {
                painter.save();
                painter.translate(b.Left + b.Width / 2, b.Top + b.Height / 2);
                // The left title reads bottom to top and the right one top to bottom. The text box
                // swaps width and height because it is laid out in the rotated coordinates,
                // centred on the title box.
                painter.rotate(a.Id == TAxisId::Left ? -90.0 : 90.0);
                painter.drawText(QRectF(-b.Height / 2, -b.Width / 2, b.Height, b.Width), Qt::AlignCenter, Q(a.Title));
                painter.restore();
            } else {
                painter.drawText(QRectF(b.Left, b.Top, b.Width, b.Height), Qt::AlignCenter, Q(a.Title));
            }
        }
        // Labels and titles use a plain black pen, so the line pen is restored before the next
        // axis draws its line and ticks.
        painter.setPen(LinePen(Qt::black, s));
    }

    // legend
    const TLegendLayout& legend = layout.Legend;
    if (legend.Visible) {
        const QRectF frame(legend.Frame.Left, legend.Frame.Top, legend.Frame.Width, legend.Frame.Height);
        if (legend.ShadowSize > 0) {
            // The shadow is offset down and to the right and filled first, so the white frame
            // covers the part they share.
            painter.fillRect(frame.translated(legend.ShadowSize, legend.ShadowSize), QColor(128, 128, 128));
        }
        painter.fillRect(frame, Qt::white);
        painter.setPen(LinePen(Qt::black, s));
        painter.drawRect(frame);
        for (const TLegendEntry& e : legend.Entries) {
            painter.setPen(QPen(ToQColor(e.Colour), 2.0 * s));
            painter.drawLine(QPointF(e.LineX1, e.LineY), QPointF(e.LineX2, e.LineY));
            painter.setPen(Qt::black);
            painter.drawText(QPointF(e.TextX, e.TextBaseline), Q(e.Text));
        }
    }

    // Assist points are drawn last so that they lie on top of everything; callers pass false to
    // leave them out.
    if (overlay) {
        if (ShowPoint1) DrawAssistPoint(painter, layout, Point1, Point1Colour());
        if (ShowPoint2) DrawAssistPoint(painter, layout, Point2, Point2Colour());
    }
    painter.restore();
}

void TRoughnessChart::DrawAssistPoint(QPainter& painter, const TChartLayout& layout, TChartPoint point,
                                      const QColor& colour) const {
    // Nothing is drawn when AssistPointGeometry gives no geometry for the point's pixel.
    const auto g = AssistPointGeometry(layout, rugolens::ValueToPixel(layout, point));
    if (!g) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(LinePen(colour, layout.Scale));
    painter.drawLine(QPointF(g->X, g->VTop), QPointF(g->X, g->VBottom - 1));
    painter.drawLine(QPointF(g->HLeft, g->Y), QPointF(g->HRight - 1, g->Y));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(g->X, g->Y), g->DotRadius, g->DotRadius);
    painter.restore();
}

void TRoughnessChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, QRectF(rect()));
    // The rubber band is drawn here and not in Render, so it only ever appears on screen.
    // normalized() handles a drag in any direction.
    if (banding_) {
        painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(bandStart_.X, bandStart_.Y), QPoint(bandEnd_.X, bandEnd_.Y)).normalized());
    }
}

// --- assist points ---

int TRoughnessChart::HitTestPoints(TPixel m) { return HitTestIn(Layout(), m); }

int TRoughnessChart::HitTestIn(const TChartLayout& layout, TPixel m) {
    // The result is stored in SelectedPoint as well as returned, so a later MoveSelectedPoint
    // moves that point.
    SelectedPoint = HitTestAssistPoints(rugolens::ValueToPixel(layout, Point1), rugolens::ValueToPixel(layout, Point2),
                                        m, PickRadius);
    return SelectedPoint;
}

std::pair<bool, TChartPoint> TRoughnessChart::SnapToSeries(int index, TChartPoint value, TPixel cursor) const {
    return SnapIn(Layout(), index, value, cursor);
}

std::pair<bool, TChartPoint> TRoughnessChart::SnapIn(const TChartLayout& layout, int index, TChartPoint value,
                                                     TPixel cursor) const {
    // An index out of range gives (false, value) instead of failing.
    if (index < 0 || index >= SeriesCount()) return {false, value};
    const TChartSeries& series = model_.Series[static_cast<size_t>(index)];
    // a curve the user cannot see must not pull the point onto it
    if (!series.Visible) return {false, value};
    // A negative hit means no point of the series lies under the cursor.
    const int hit = HitTestSeries(layout, series, cursor);
    if (hit < 0) return {false, value};
    return {true, {series.X(hit), series.Y(hit)}};
}

void TRoughnessChart::DragSelectedPoint(TPixel m) {
    // A single layout serves both the hit test and the move, so the two steps see the same
    // geometry.
    const TChartLayout layout = Layout();
    HitTestIn(layout, m);
    MoveSelectedIn(layout, m);
}

void TRoughnessChart::MoveSelectedPoint(TPixel m) { MoveSelectedIn(Layout(), m); }

void TRoughnessChart::MoveSelectedIn(const TChartLayout& layout, TPixel m) {
    const int selected = SelectedPoint;
    // A position outside the plot is ignored and the point stays where it was.
    if (!layout.Plot.Contains(m.X, m.Y)) return;
    int n = SeriesCount();
    // With six series n becomes 5 and k becomes 3, so only series 0 to 2 are snap targets. With
    // any other count the last two series are left out, and below two series none are tried.
    if (n == 6) n = 5;  // the readout guide and the zero line are no targets
    const int k = n - 2;
    const TChartPoint mouse = rugolens::PixelToValue(layout, m);
    TChartPoint position = mouse;
    // Every matching series overwrites position, so when several series have a point under the
    // cursor the highest index wins.
    for (int i = 0; i < k; ++i) {
        const auto [found, v] = SnapIn(layout, i, mouse, m);
        if (found) position = v;
    }
    // With no point selected, the function returns before repainting or emitting anything.
    if (selected == 1) Point1 = position;
    else if (selected == 2) Point2 = position;
    else return;
    update();
    emit AssistPointsChanged();
}

// --- the main chart ---

void TRoughnessChart::ConfigureAsMainChart() {
    mainChart_ = true;
    ConfigureMainChart(model_);
    update();
}

// Without a record the unit system is 0.
int TRoughnessChart::UnitSystem() const { return record_ ? record_->UnitSystem : 0; }

// The material-ratio units apply only to a configured main chart.
bool TRoughnessChart::MaterialRatioView() const { return IsMainChart() && rugolens::MaterialRatioView(model_); }

QString TRoughnessChart::XUnit() const {
    const TUnitTexts& units = UnitTextsFor(UnitSystem());
    return Q(MaterialRatioView() ? units.Percent : units.Length);
}

QString TRoughnessChart::YUnit() const {
    const TUnitTexts& units = UnitTextsFor(UnitSystem());
    return Q(MaterialRatioView() ? units.Percent : units.Height);
}

TPositionReadout TRoughnessChart::AssistReadout() const {
    // An empty mouse point and a true dragging flag are passed so the assist texts are formatted.
    // The mouse and status texts are then cleared because they mean nothing here.
    TPositionReadout r =
        ToReadout(FormatPositionTexts({}, true, Point1, Point2, XUnit().toStdString(), YUnit().toStdString()));
    r.MouseX.clear();
    r.MouseY.clear();
    r.Status.clear();
    return r;
}

bool TRoughnessChart::LoadMeasurement() {
    // Returns false, changing nothing, when this is not a main chart, there is no record or the
    // record's data is not valid.
    if (!IsMainChart() || !record_ || !record_->DataValid) return false;
    // Stores the depth label text, which DepthLabelText then returns.
    depthLabel_ = Q(LoadMainSeries(model_, *record_));
    UnfilterCurve();
    CancelAutoScale();
    update();
    DefaultViewPort();
    return true;
}

void TRoughnessChart::ApplyCurveView(bool profile, bool roughness) {
    if (!IsMainChart()) return;
    // readout_ records which readout controls the chosen view shows. The default view is applied
    // only when the profile series holds points.
    readout_ = rugolens::ApplyCurveView(model_, record_, profile, roughness);
    if (Series(ProfileSeries).Count() > 0) DefaultViewPort();
    update();
    emit StateChanged();
}

void TRoughnessChart::UnfilterCurve() { ApplyCurveView(true, false); }
void TRoughnessChart::RoughnessCurve() { ApplyCurveView(false, true); }
void TRoughnessChart::RAndUnfCurve() { ApplyCurveView(true, true); }

std::optional<QString> TRoughnessChart::TPCurve(const QString& levelText) {
    if (!IsMainChart()) return std::nullopt;
    readout_ = ApplyMaterialRatioView(model_, record_);
    // A level that is not a number is reported; the view is still set up.
    const std::optional<QString> ratio = LevelEditChange(levelText);
    update();
    emit StateChanged();
    return ratio;
}

std::optional<double> TRoughnessChart::ReadNumber(const QString& text) {
    const std::optional<double> v = ParseNumber(text.toStdString());
    // The message quotes the text, so "abc" is reported as 'abc' is not a valid number.
    if (!v) Report(QStringLiteral("'%1' is not a valid number").arg(text));
    return v;
}

void TRoughnessChart::Report(const QString& text) {
    // Without a reporter, errors are dropped silently.
    if (reportError_) reportError_(text);
}

std::optional<QString> TRoughnessChart::LevelEditChange(const QString& levelText) {
    const std::optional<double> c = ReadNumber(levelText);
    if (!c) return std::nullopt;
    const double rmr = RatioAtLevel(record_, *c);
    // The guide is drawn only on a main chart, but the ratio text is returned either way.
    if (IsMainChart()) {
        SetMaterialRatioGuide(model_, *c, rmr);
        update();
    }
    return Q(FormatFixed(rmr, 0, 2));
}

std::optional<QString> TRoughnessChart::LevelUpDownClick(bool up, const QString& levelText, const QString& stepText) {
    // The step is read first, so when both texts are invalid only the step is reported.
    const std::optional<double> step = ReadNumber(stepText);
    if (!step) return std::nullopt;
    const std::optional<double> c = ReadNumber(levelText);
    if (!c) return std::nullopt;
    return Q(FormatFixed(StepLevel(*c, *step, up), 0, 2));
}

std::optional<QString> TRoughnessChart::StepUpDownClick(bool up, const QString& stepText) {
    const std::optional<double> step = ReadNumber(stepText);
    if (!step) return std::nullopt;
    return Q(FormatFixed(StepStep(*step, up), 0, 2));
}

// --- actions ---

void TRoughnessChart::ShowAssistLine() {
    // An x below 1e-6 counts as unplaced. The points then go to a quarter and three quarters of
    // the bottom axis maximum, so a maximum of 4 gives 1 and 3; their y values are left as they
    // are.
    if (Point1.x < 1e-6) {
        const double maximum = Axis(TAxisId::Bottom).Maximum;
        Point1.x = maximum / 4;
        Point2.x = maximum / 4 * 3;
    }
    ShowPoint1 = true;
    ShowPoint2 = true;
    // Zoom is switched off directly, not through SetAllowZoom, so the ranges saved when zooming
    // began stay as they are.
    allowZoom_ = false;
    banding_ = false;
    update();
    emit AssistPointsChanged();
    emit StateChanged();
}

void TRoughnessChart::HideAssistLine() {
    ShowPoint1 = false;
    ShowPoint2 = false;
    // The cursor is reset because ZoomScale may have set the size-all cursor.
    setCursor(Qt::ArrowCursor);
    update();
    emit AssistPointsChanged();
    emit StateChanged();
}

void TRoughnessChart::ZoomScale() {
    SetAllowZoom(true);
    setCursor(Qt::SizeAllCursor);
}

void TRoughnessChart::CancelAutoScale() {
    SetAllowZoom(false);
    update();
}

void TRoughnessChart::ScreenAll() {
    // Only the left and bottom axes go back to automatic ranges; the right axis keeps its range.
    model_.Axis(TAxisId::Left).Automatic = true;
    model_.Axis(TAxisId::Bottom).Automatic = true;
    SetAllowZoom(false);
    update();
}

void TRoughnessChart::DefaultViewPort() {
    // Zoom is switched off only when ApplyDefaultView reports true.
    if (ApplyDefaultView(model_, record_)) SetAllowZoom(false);
    update();
}

// --- mouse ---

void TRoughnessChart::PressAt(TPixel m, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // A grab starts only on a plain left press with zoom off.
    grabbing_ = !allowZoom_ && buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
    // The point is chosen once, here: a fast drag past the other point keeps
    // the one grabbed.
    if (grabbing_) HitTestPoints(m);
}

void TRoughnessChart::ReleaseAt() { grabbing_ = false; }

TPositionReadout TRoughnessChart::MouseMoveAt(TPixel m, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Buttons and modifiers are checked again on every move, so pressing a modifier during a drag
    // stops the point without ending the grab.
    const bool dragging = grabbing_ && !allowZoom_ && buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
    if (dragging) MoveSelectedPoint(m);
    const TChartPoint mouse = PixelToValue(m);
    const TPositionReadout readout = ToReadout(FormatPositionTexts(
        mouse, dragging, Point1, Point2, XUnit().toStdString(), YUnit().toStdString()));
    emit PositionReadoutChanged(readout);
    return readout;
}

void TRoughnessChart::DoubleClickAt(TPixel c) {
    if (allowZoom_) return;
    Point1 = PixelToValue(c);
    // The second point goes 10 pixels right of and below the first, so a double click gives two
    // separate points. Their visibility does not change.
    Point2 = PixelToValue({c.X + 10, c.Y + 10});
    update();
    emit AssistPointsChanged();
}

bool TRoughnessChart::ClickAxis(TAxisId axis) {
    if (!prompt_) return false;
    const std::optional<QString> answer = prompt_(axis);
    if (!answer) return false;
    return ApplyAxisValue(axis, *answer);
}

bool TRoughnessChart::ApplyAxisValue(TAxisId id, const QString& text) {
    TChartAxis& axis = Axis(id);
    axis.Automatic = false;  // even when the text turns out not to be a number
    update();
    const std::optional<double> v = ReadNumber(text);
    if (!v) return false;
    const std::optional<TRange> range = AxisRangeFromValue(id, *v);
    // When AxisRangeFromValue gives no range, the number counts as accepted and the limits stay as
    // they are, while the axis has already left automatic mode.
    if (!range) return true;
    // The negated comparison also refuses a range with a NaN end.
    if (!(range->Maximum > range->Minimum)) {
        // an empty or reversed range would leave nothing to see
        Report(QStringLiteral("The axis value must be greater than 0"));
        return false;
    }
    axis.Minimum = range->Minimum;
    axis.Maximum = range->Maximum;
    update();
    return true;
}

void TRoughnessChart::mousePressEvent(QMouseEvent* event) {
    // Other charts and other buttons fall through to QWidget's default handling.
    if (!mainChart_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    const TChartLayout layout = Layout();
    // A click on an axis takes precedence over both banding and grabbing.
    if (const auto axis = HitTestAxis(layout, p.x(), p.y())) {
        ClickAxis(*axis);
        return;
    }
    // A band can start only inside the plot while zoom is on.
    if (allowZoom_ && layout.Plot.Contains(p.x(), p.y())) {
        banding_ = true;
        bandStart_ = bandEnd_ = {p.x(), p.y()};
        return;
    }
    PressAt({p.x(), p.y()}, event->buttons(), event->modifiers());
}

void TRoughnessChart::mouseMoveEvent(QMouseEvent* event) {
    if (!mainChart_) return QWidget::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint();
    if (banding_) {
        bandEnd_ = {p.x(), p.y()};
        update();
    }
    MouseMoveAt({p.x(), p.y()}, event->buttons(), event->modifiers());
}

void TRoughnessChart::mouseReleaseEvent(QMouseEvent* event) {
    // The release ends a grab even when no band is being dragged.
    if (mainChart_ && event->button() == Qt::LeftButton) ReleaseAt();
    if (!mainChart_ || !banding_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    banding_ = false;
    const QPoint p = event->position().toPoint();
    bandEnd_ = {p.x(), p.y()};
    const int dx = bandEnd_.X - bandStart_.X, dy = bandEnd_.Y - bandStart_.Y;
    // Both offsets must exceed 3 pixels in the same direction. Smaller or mixed drags just end the
    // band and leave the ranges unchanged.
    if (dx > 3 && dy > 3) {
        // dragged towards the lower right: zoom into the band
        const TZoomRanges z = ZoomRangesFor(Layout(), bandStart_, bandEnd_);
        auto set = [this](TAxisId id, double lo, double hi) {
            TChartAxis& a = model_.Axis(id);
            a.Automatic = false;
            a.Minimum = lo;
            a.Maximum = hi;
        };
        set(TAxisId::Bottom, z.BottomMin, z.BottomMax);
        set(TAxisId::Left, z.LeftMin, z.LeftMax);
        set(TAxisId::Right, z.RightMin, z.RightMax);
        // All three axes are now fixed, the right one included.
        emit Zoomed();
    } else if (dx < -3 && dy < -3) {
        // dragged towards the upper left: back to the ranges before zooming
        for (int i = 0; i < kAxisCount; ++i) {
            TChartAxis& a = model_.Axes[static_cast<size_t>(i)];
            a.Automatic = beforeZoom_[static_cast<size_t>(i)].Automatic;
            a.Minimum = beforeZoom_[static_cast<size_t>(i)].Minimum;
            a.Maximum = beforeZoom_[static_cast<size_t>(i)].Maximum;
        }
        emit Zoomed();
    }
    update();
}

void TRoughnessChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!mainChart_) return QWidget::mouseDoubleClickEvent(event);
    const QPoint p = event->position().toPoint();
    // Double clicks reach DoubleClickAt with any button; only zoom mode makes it ignore them.
    DoubleClickAt({p.x(), p.y()});
}

}  // namespace rugolens
