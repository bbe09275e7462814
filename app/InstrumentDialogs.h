// The main window's instrument dialogs (Configure, Calibration, Download,
// Pickup, the online series) and the Rk 0.5-baseline window, each made at
// its first showing over the main window. They reach the tester through the
// dialog links, whose every exchange is a job of the tester session.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace rugolens {
class RkBaselineWindow;
class TMeasurementRecord;
}  // namespace rugolens

namespace rugolens::app {

class CalibrationDialog;
class TDialogLinks;
class TDownloadForm;
class ConfigureDialog;
class PickupWindow;
class OnlineDialog;
class TTesterSession;

class TInstrumentDialogs final : public QObject {
    Q_OBJECT
public:
    using Message = std::function<void(const QString&)>;
    TInstrumentDialogs(QWidget& window, TDialogLinks& links, TTesterSession& session, TMeasurementRecord& record,
                       Message error, Message inform);
    // The dialogs go; the jobs they hand the link on their way (leaving
    // pickup mode) are carried out before the session stops.
    ~TInstrumentDialogs() override;

    void Configure();
    void Calibrate();
    void Download();
    // Puts the tester in pickup mode and shows the stylus position.
    void Pickup();
    // `intervalUnitMs`: milliseconds per unit of the interval (a minute).
    void Online(int intervalUnitMs);
    // The Rk 0.5-baseline window, or its Torrance-zone view, showing the
    // measurement at once.
    void OpenRkWindow(bool torranceZone);
    // What the Rk window evaluated last; empty before it was opened.
    QString RkText() const;
    // Every way out: the dialogs dismissed (pickup mode left).
    void CloseAll();

private:
    QWidget& window_;
    TDialogLinks& links_;
    TTesterSession& session_;
    TMeasurementRecord& record_;
    Message error_, inform_;
    ConfigureDialog* configureDialog_ = nullptr;  // Configure
    CalibrationDialog* calibrationDialog_ = nullptr;
    TDownloadForm* downloadDialog_ = nullptr;
    PickupWindow* pickupWindow_ = nullptr;  // pickup
    OnlineDialog* onlineDialog_ = nullptr;
    RkBaselineWindow* rkWindow_ = nullptr;
};

}  // namespace rugolens::app
