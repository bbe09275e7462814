// PickupWindow, "pickup": the stylus position, read a few times a second while the
// tester is in pickup mode, so the user can set the pickup's height. The
// window leaves pickup mode however it goes away: closed, dismissed, or
// destroyed with the program.
#pragma once

#include "charts/RoughnessChart.h"

#include <QDialog>

#include <functional>

class QLabel;
class QTimer;

namespace rugolens::app {

// The left axis of the position chart for the tester's range: r is the half
// range in mm (or mil when `unitSystem` is 1).
struct TPickupAxis {
    double Minimum = 0.0;
    double Maximum = 0.0;
    double Increment = 0.0;  // between labels; 0 = automatic
};
TPickupAxis PickupAxisFor(double rangeLength, int unitSystem);

// What the pickup window asks of the instrument link. Called on the
// user-interface thread; answers come later on it.
class TPickupLink {
public:
    virtual ~TPickupLink() = default;
    // The stylus position (μm, or μin when the tester is set to English; 0
    // when the exchange failed).
    virtual void ReadPickup(std::function<void(double position)> done) = 0;
    // Takes the tester out of pickup mode. It must be carried out even when
    // the window is gone before the answer (`done` may be empty).
    virtual void LeavePickup(std::function<void(bool left)> done) = 0;
};

// The position chart: one point at x = 5, drawn as a diamond of 15 x 5
// pixels labelled with its value.
class TPickupChart final : public TRoughnessChart {
    Q_OBJECT
public:
    explicit TPickupChart(QWidget* parent = nullptr);
    void SetPosition(double p);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PickupWindow final : public QDialog {
    Q_OBJECT
public:
    explicit PickupWindow(TPickupLink& link, QWidget* parent = nullptr);
    ~PickupWindow() override;

    // Before showing, with the tester in pickup mode: the chart's axis for
    // the range and "Range:" and the range's text.
    void Prepare(const TPickupAxis& axis, const QString& rangeText);
    // The tester has entered pickup mode; the window takes it out again.
    void EnteredPickup() { inPickup_ = true; }
    bool InPickup() const { return inPickup_; }

    void Timer1Timer();
    void done(int result) override;

    TPickupChart* Chart2;
    QLabel* Label2;
    QTimer* Timer1;  // the position poll

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Leave();

    TPickupLink& link_;
    bool inPickup_ = false;
    bool reading_ = false;
};

}  // namespace rugolens::app
