/*
 * Shows the stylus position while the tester is in pickup mode. PickupAxisFor sizes the chart's
 * left axis, and Prepare applies it together with the range text. While the window is shown,
 * Timer1 asks the link for the position every 200 ms, and the chart draws it as a labelled
 * diamond. Leave stops the polling and takes the tester out of pickup mode once, whether it is
 * called from done or from the destructor.
 */
#include "app/PickupWindow.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace rugolens::app {

TPickupAxis PickupAxisFor(double r, int unitSystem) {
    TPickupAxis a;
    if (unitSystem == 0) {
        // For example, with r = 0.2 in mm the Maximum is 200, the Minimum is -200.01 and labels
        // come every 0.1. In mil the Maximum is 205, the Minimum is -207 and the Increment stays 0
        // (automatic).
        a.Maximum = r * 1000;
        a.Minimum = -a.Maximum - r / 20;
        a.Increment = 0.1;
    } else {
        a.Maximum = r * 1000 + r * 25;
        a.Minimum = -a.Maximum - r * 10;
    }
    return a;
}

// --- the chart ---

TPickupChart::TPickupChart(QWidget* parent) : TRoughnessChart(parent) {
    TChartModel& m = Model();
    m.Legend.Visible = false;
    TChartAxis& bottom = m.Axis(TAxisId::Bottom);
    // The bottom axis is fixed at 0..10 without labels, so the single point at x = 5 sits in the
    // middle of the chart.
    bottom.Automatic = false;
    bottom.Minimum = 0;
    bottom.Maximum = 10;
    bottom.Labels = false;
    m.Axis(TAxisId::Left).Automatic = false;
    m.Axis(TAxisId::Right).Visible = false;
    TChartSeries s;
    s.Name = "Series1";
    s.Kind = TSeriesKind::Line;
    AddSeries(s);
}

void TPickupChart::SetPosition(double p) {
    TChartSeries& s = Series(0);
    // The chart holds one point only: each new position replaces the last.
    s.Clear();
    s.Add(5, p);
    update();
}

void TPickupChart::paintEvent(QPaintEvent* event) {
    TRoughnessChart::paintEvent(event);
    const TChartSeries& s = Series(0);
    if (s.Count() == 0) return;
    const TPixel c = ValueToPixel({s.X(0), s.Y(0)});
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(255, 0, 0));
    const QPointF diamond[4] = {{c.X - 7.5, double(c.Y)}, {double(c.X), c.Y - 2.5}, {c.X + 7.5, double(c.Y)},
                                {double(c.X), c.Y + 2.5}};
    painter.drawPolygon(diamond, 4);
    const QString label = QString::number(s.Y(0), 'g', 6);
    const QRect box = painter.fontMetrics().boundingRect(label).adjusted(-3, -1, 3, 1);
    // This shifts the padded label box so it is centred on the point, with its bottom 6 pixels
    // above it, clear of the diamond's top at 2.5.
    const QRect at = box.translated(c.X - box.width() / 2 - box.left(), c.Y - 6 - box.bottom());
    painter.setBrush(QColor(255, 255, 225));
    painter.drawRect(at);
    painter.drawText(at, Qt::AlignCenter, label);
}

// --- the window ---

PickupWindow::PickupWindow(TPickupLink& link, QWidget* parent) : QDialog(parent), link_(link) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Pickup"));
    Chart2 = new TPickupChart(this);
    Chart2->setObjectName(QStringLiteral("Chart2"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Chart2, 1);
    layout->addWidget(Label2);
    resize(260, 380);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

PickupWindow::~PickupWindow() { Leave(); }

void PickupWindow::Prepare(const TPickupAxis& axis, const QString& rangeText) {
    TChartAxis& left = Chart2->Model().Axis(TAxisId::Left);
    left.Minimum = axis.Minimum;
    left.Maximum = axis.Maximum;
    Label2->setText(QStringLiteral("Range:") + rangeText);
    Chart2->update();
}

void PickupWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Timer1->start();
}

void PickupWindow::hideEvent(QHideEvent* event) {
    Timer1->stop();
    QDialog::hideEvent(event);
}

void PickupWindow::Timer1Timer() {
    if (reading_) return;  // the last read has not come back yet
    reading_ = true;
    // The answer may come after the window is destroyed, and the guard then makes it do nothing. A
    // hidden window clears reading_ but draws nothing.
    QPointer<PickupWindow> self(this);
    link_.ReadPickup([self](double p) {
        if (!self) return;
        self->reading_ = false;
        if (self->isVisible()) self->Chart2->SetPosition(p);
    });
}

void PickupWindow::Leave() {
    Timer1->stop();
    // The flag means a second call, from done and then from the destructor, sends no second
    // command.
    if (!inPickup_) return;
    inPickup_ = false;
    // No callback is passed, because the window may be destroyed before the answer comes.
    link_.LeavePickup({});
}

void PickupWindow::done(int result) {
    Leave();
    QDialog::done(result);
}

}  // namespace rugolens::app
