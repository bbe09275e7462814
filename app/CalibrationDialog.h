// CalibrationDialog, "Parameter calibration": sends the Ra of the user's calibration
// block to the tester and watches it calibrate. The requests go through
// TCalibrationLink, which answers later, so the dialog never waits on the
// serial line.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace rugolens::app {

// What the calibration dialog asks of the instrument link. Called on the
// user-interface thread; every answer comes later on that thread.
class TCalibrationLink {
public:
    virtual ~TCalibrationLink() = default;
    // Sends the block's Ra (μm); `done` gets whether the tester took it.
    virtual void SendCalibration(double ra, std::function<void(bool accepted)> done) = 0;
    // The tester's status word (0 when the exchange failed).
    virtual void QueryStatus(std::function<void(int word)> done) = 0;
};

class CalibrationDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CalibrationDialog(TCalibrationLink& link, QWidget* parent = nullptr);

    void FormShow();
    void Edit1Change();
    void suiButton3Click();
    void Timer1Timer();

    QLabel* Label1;
    QSpinBox* UpDown1;   // 20 .. 1000 hundredths of a micrometre
    QLineEdit* Edit1;    // hidden: the value in hundredths, as text
    QLineEdit* Edit2;    // the value in micrometres
    QLabel* Label2;
    QPushButton* suiButton3;
    QLabel* StatusLabel;  // progress text
    QTimer* Timer1;      // the calibration poll

protected:
    void showEvent(QShowEvent* event) override;

private:
    TCalibrationLink& link_;
};

}  // namespace rugolens::app
