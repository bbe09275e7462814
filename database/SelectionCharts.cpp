/*
 * Works out a chart's value range and histogram bins from a parameter summary, and draws them in a
 * widget that paints either an individuals chart or a histogram. Show stores the summary and
 * schedules a repaint. paintEvent then calls ChartRange for the axis and, for the histogram,
 * HistogramOf for the bins. Both free functions skip values that are not finite numbers, so gaps
 * in the data neither stretch the axis nor fill a bin. The plot rectangle, labels and limit lines
 * are derived from the widget's size on every paint.
 */
#include "database/SelectionCharts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace rugolens {

// Starts from an empty interval (low at +infinity, high at -infinity) so the first finite value
// sets both ends, and take skips undefined limits. Example: values 1.0 and 3.0 with no limits give
// width 2, room 0.1 and the range [0.9, 3.1].
AxisRange ChartRange(const ParameterSummary& p, bool withControlLimits) {
    double low = INFINITY, high = -INFINITY;
    const auto take = [&](double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    };
    for (double v : p.values) take(v);
    take(p.upper);
    take(p.lower);
    if (withControlLimits) {
        take(p.limits.Upper);
        take(p.limits.Lower);
    }
    // A low that is still infinite means no finite value was seen, so the default range [0, 1] is
    // returned.
    if (!std::isfinite(low)) return {};
    // One value, or only equal values, is widened by a tenth of its magnitude: 5 gives [4.5, 5.5]
    // and 0 gives [-0.5, 0.5]. This keeps the chart's divisions by the range width finite.
    if (high - low <= 0) {
        const double half = low != 0 ? std::fabs(low) * 0.1 : 0.5;
        return {low - half, high + half};
    }
    const double room = (high - low) * 0.05;
    return {low - room, high + room};
}

// Only finite values count towards the number of bins. With 20 numbers, log2 20 ≈ 4.32 rounds up
// to 5, giving 6 bins.
Histogram HistogramOf(const std::vector<double>& values, AxisRange range, int bins) {
    int n = 0;
    for (double v : values) n += std::isfinite(v) ? 1 : 0;
    if (bins <= 0) bins = std::clamp(1 + static_cast<int>(std::ceil(std::log2(std::max(n, 1)))), 1, 30);
    Histogram h;
    h.low = range.low;
    h.width = (range.high - range.low) / bins;
    h.counts.assign(static_cast<size_t>(bins), 0);
    for (double v : values) {
        // Values outside the range are dropped. A value equal to range.high would compute index
        // bins, so the min below puts it in the last bin.
        if (!std::isfinite(v) || v < range.low || v > range.high) continue;
        const int bin = std::min(bins - 1, static_cast<int>((v - range.low) / h.width));
        ++h.counts[static_cast<size_t>(bin)];
    }
    return h;
}

SelectionChart::SelectionChart(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setMinimumSize(220, 150);
}

// Only stores the summary and asks Qt to repaint; the drawing happens later in paintEvent.
void SelectionChart::Show(const ParameterSummary& p) {
    shown_ = p;
    update();
}

// A default summary has no values, so paintEvent draws only the frame and the title.
void SelectionChart::Clear() { Show({}); }

void SelectionChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The margins leave room for the value labels on the left, the control-limit names on the
    // right, and the title and index labels above and below.
    const QRectF plot = QRectF(rect()).adjusted(52, 22, -64, -22);
    p.setPen(Qt::black);
    p.drawRect(plot);
    const bool individuals = kind_ == Kind::Individuals;
    p.drawText(QRectF(plot.left(), 2, plot.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(shown_.parameter) +
                   (individuals ? QStringLiteral(": individuals") : QStringLiteral(": histogram")));
    int n = 0;
    for (double v : shown_.values) n += std::isfinite(v) ? 1 : 0;
    // With no finite value, only the empty frame and title are drawn, and ChartRange is never
    // asked for a range of nothing.
    if (n == 0) return;

    // Control limits widen the axis only on the individuals chart, which draws them; the histogram
    // draws only the tolerance.
    const AxisRange range = ChartRange(shown_, individuals);
    const auto number = [](double v) { return QString::number(v, 'g', 4); };
    p.setRenderHint(QPainter::Antialiasing);
    // A horizontal line across the plot at value v (individuals), or a
    // vertical one (histogram), named at its end.
    // The tolerance's limits are named inside the plot on the left, the
    // control limits outside on the right, so the two never overlap.
    const auto limitLine = [&](double v, const QPen& pen, const QString& name) {
        if (!std::isfinite(v)) return;
        p.setPen(pen);
        // f is the value's fraction of the axis: 0 at range.low and 1 at range.high.
        const double f = (v - range.low) / (range.high - range.low);
        if (individuals) {
            const double y = plot.bottom() - f * plot.height();
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            // Tolerance lines are told apart from the others by their name, so the names "U" and
            // "L" passed below must match these exactly.
            const bool tolerance = name == "U" || name == "L";
            // U's label sits just above its line and L's just below it, so the two stay readable
            // when the limits are close together.
            const QRectF where = tolerance ? QRectF(plot.left() + 3, y - (name == "U" ? 15 : 1), 90, 14)
                                           : QRectF(plot.right() + 3, y - 8, 60, 16);
            p.drawText(where, Qt::AlignLeft | Qt::AlignVCenter, name + " " + number(v));
        } else {
            const double x = plot.left() + f * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.drawText(QRectF(x + 2, plot.top() + 2, 40, 14), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
    };
    const QPen tolerance(QColor(200, 0, 0), 1.5);
    const QPen control(QColor(0, 90, 200), 1, Qt::DashLine);
    const QPen centre(QColor(0, 90, 200), 1);

    if (individuals) {
        p.setPen(Qt::black);
        p.drawText(QRectF(0, plot.top() - 8, 48, 16), Qt::AlignRight | Qt::AlignVCenter, number(range.high));
        p.drawText(QRectF(0, plot.bottom() - 8, 48, 16), Qt::AlignRight | Qt::AlignVCenter, number(range.low));
        // The tolerance lines are drawn after the control and centre lines, so they lie on top
        // wherever they coincide.
        limitLine(shown_.limits.Upper, control, QStringLiteral("UCL"));
        limitLine(shown_.limits.Lower, control, QStringLiteral("LCL"));
        limitLine(shown_.limits.Centre, centre, QStringLiteral("X̄"));
        limitLine(shown_.upper, tolerance, QStringLiteral("U"));
        limitLine(shown_.lower, tolerance, QStringLiteral("L"));
        const size_t count = shown_.values.size();
        // Spreads the points evenly by index across the plot width, counting non-finite entries
        // too, so each value keeps its place in the series. A single value sits in the centre.
        const auto at = [&](size_t i) {
            const double x = count > 1 ? plot.left() + plot.width() * static_cast<double>(i) / (count - 1)
                                       : plot.center().x();
            return QPointF(x, plot.bottom() - (shown_.values[i] - range.low) / (range.high - range.low) * plot.height());
        };
        QPainterPath path;
        bool drawing = false;
        // A non-finite value breaks the line: the next finite value starts a new subpath with
        // moveTo instead of being joined across the gap.
        for (size_t i = 0; i < count; ++i) {
            if (!std::isfinite(shown_.values[i])) {
                drawing = false;
                continue;
            }
            drawing ? path.lineTo(at(i)) : path.moveTo(at(i));
            drawing = true;
        }
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(path);
        // Points beyond a control limit or the tolerance in red.
        const bool few = count <= 200;
        for (size_t i = 0; i < count; ++i) {
            const double v = shown_.values[i];
            if (!std::isfinite(v)) continue;
            const bool out = v > shown_.limits.Upper || v < shown_.limits.Lower || v > shown_.upper ||
                             v < shown_.lower;
            // With more than 200 values, only the points beyond a limit get a dot; with 200 or
            // fewer, every finite point does.
            if (!out && !few) continue;
            p.setPen(Qt::NoPen);
            p.setBrush(out ? QColor(200, 0, 0) : Qt::black);
            p.drawEllipse(at(i), 2.5, 2.5);
        }
        p.setPen(Qt::black);
        p.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), 18), Qt::AlignLeft,
                   QStringLiteral("1"));
        p.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), 18), Qt::AlignRight,
                   QString::number(count));
        return;
    }

    // The bins span the same axis range as the vertical limit lines, so the bars and the lines
    // line up.
    const Histogram h = HistogramOf(shown_.values, range);
    // most is at least 1, so the bar heights are scaled by a nonzero count and the fullest bin
    // reaches the top of the plot.
    const int most = std::max(1, *std::max_element(h.counts.begin(), h.counts.end()));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(150, 180, 220));
    for (size_t b = 0; b < h.counts.size(); ++b) {
        const double x0 = plot.left() + plot.width() * static_cast<double>(b) / h.counts.size();
        const double x1 = plot.left() + plot.width() * static_cast<double>(b + 1) / h.counts.size();
        const double height = plot.height() * h.counts[b] / most;
        p.drawRect(QRectF(x0, plot.bottom() - height, x1 - x0, height));
    }
    p.drawText(QRectF(0, plot.top() - 8, 48, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(most));
    p.drawText(QRectF(0, plot.bottom() - 8, 48, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    p.drawText(QRectF(plot.left() - 40, plot.bottom() + 2, 80, 18), Qt::AlignCenter, number(range.low));
    p.drawText(QRectF(plot.right() - 40, plot.bottom() + 2, 80, 18), Qt::AlignCenter, number(range.high));
    limitLine(shown_.upper, tolerance, QStringLiteral("U"));
    limitLine(shown_.lower, tolerance, QStringLiteral("L"));
}

}  // namespace rugolens
