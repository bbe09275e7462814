// The instrument dialogs' links over the main window: every exchange with the
// tester is a job on the main window's link thread, and every answer comes
// back on the user-interface thread, so no dialog waits on the serial line.
#pragma once

#include "app/CalibrationDialog.h"
#include "app/ConfigureDialog.h"
#include "app/DownloadDialog.h"
#include "app/OnlineDialog.h"
#include "app/PickupWindow.h"

namespace rugolens::app {

class MainWindow;

class TDialogLinks final : public TConfigureLink,
                           public TCalibrationLink,
                           public TDownloadLink,
                           public TPickupLink,
                           public TOnlineLink {
public:
    explicit TDialogLinks(MainWindow& form) : form_(form) {}

    // Configure.
    TConditions Conditions() const override;
    int UnitSystem() const override;
    void WriteConditions(const TConditions& conditions, std::function<void(bool)> done) override;
    void SwitchUnits(int unit) override;
    void Refresh() override;

    // Calibration.
    void SendCalibration(double ra, std::function<void(bool)> done) override;
    void QueryStatus(std::function<void(int)> done) override;

    // Download.
    void DownloadRecord(int index, std::function<void(bool)> done) override;
    void Downloaded() override;
    void Closed() override;

    // Pickup.
    void ReadPickup(std::function<void(double)> done) override;
    void LeavePickup(std::function<void(bool)> done) override;

    // Online.
    int State() const override;
    bool Stored() const override;
    void SetStored(bool stored) override;
    void RunMeasure() override;
    void StartMeasurement() override;
    void AutoStoreMeasurement(const QString& operatorName, const QString& workpiece, const QString& remark) override;

private:
    MainWindow& form_;
};

}  // namespace rugolens::app
