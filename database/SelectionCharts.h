// The data manager's two charts of a selection's values of one parameter:
// the individuals chart (the values in the order measured, the centre line,
// the control limits and the tolerance's limits) and the histogram (with the
// tolerance's limits). The geometry is worked out by plain functions; the
// widgets only draw it.
#pragma once

#include "database/ToleranceVerdicts.h"

#include <QWidget>

#include <vector>

namespace rugolens {

// The range a chart's value axis covers: every value that is a number, the
// control limits and the tolerance's limits, with a little room on either
// side. A range without width is widened around its value.
struct AxisRange {
    double low = 0.0;
    double high = 1.0;
};
AxisRange ChartRange(const ParameterSummary& p, bool withControlLimits);

// The histogram's bins over [low, high): counts of the values that are
// numbers, the top edge included in the last bin. Sturges' number of bins
// (1 + log2 n, at least 1 and at most 30) unless `bins` is given.
struct Histogram {
    double low = 0.0;
    double width = 1.0;
    std::vector<int> counts;
};
Histogram HistogramOf(const std::vector<double>& values, AxisRange range, int bins = 0);

class SelectionChart : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Individuals, Histogram };
    explicit SelectionChart(Kind kind, QWidget* parent = nullptr);

    // Shows the parameter's values; an empty summary clears the chart.
    void Show(const ParameterSummary& p);
    void Clear();
    const ParameterSummary& Shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind kind_;
    ParameterSummary shown_;
};

}  // namespace rugolens
