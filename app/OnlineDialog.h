// OnlineDialog, "Online": a series of measurements at a fixed interval, each
// stored in the measurement database without asking. The dialog only starts
// measurements and watches the link state; measuring, fetching and storing
// go through TOnlineLink, so nothing here waits on the serial line.
#pragma once

#include <QDialog>

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace rugolens::app {

// What the online dialog asks of the main window and the instrument link.
// Called on the user-interface thread.
class TOnlineLink {
public:
    virtual ~TOnlineLink() = default;
    // The link state (1 not connected, 2 a measurement has just arrived,
    // 3 announced, 5 measuring, 6 fetching).
    virtual int State() const = 0;
    // The main window's mark that the measurement shown has been stored.
    virtual bool Stored() const = 0;
    virtual void SetStored(bool stored) = 0;
    // The first measurement: the main window's measuring action, which starts
    // the tester and follows it to the fetched measurement.
    virtual void RunMeasure() = 0;
    // The later ones: the start command alone; the tester's announcement
    // brings the measurement in.
    virtual void StartMeasurement() = 0;
    // Stores the measurement in the database with these texts, without asking.
    virtual void AutoStoreMeasurement(const QString& operatorName, const QString& workpiece,
                                      const QString& remark) = 0;
};

class OnlineDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OnlineDialog(TOnlineLink& link, QWidget* parent = nullptr);

    // Milliseconds per interval unit ("min" in the dialog); shorter for tests.
    void SetIntervalUnitMs(int ms) { unitMs_ = ms; }

    void FormShow();
    void suiButton1Click();  // Start
    void Timer1Timer();
    void WatchState();
    void suiButton2Click();  // Cancel
    // Ends the series: no measurement is started any more; one under way is
    // still stored. Escape does the same while the series runs.
    void Stop();
    void done(int result) override;
    void reject() override;
    // A series runs: started and not yet finished or stopped.
    bool Running() const { return running_; }
    // Measurements stored by the series so far.
    int StoredCount() const { return stored_; }

    // Where the texts of the standard error box and the "information" box go;
    // by default message boxes.
    using Messenger = std::function<void(const QString&)>;
    void SetErrorReporter(Messenger m) { reportError_ = std::move(m); }
    void SetMessenger(Messenger m) { inform_ = std::move(m); }

    int Counter() const { return counter_; }
    bool CloseButtonShown() const { return closeButton_; }

    QWidget* Panel1;
    QLineEdit* Edit1;  // interval
    QLineEdit* Edit2;  // operator
    QLineEdit* Edit3;  // workpiece
    QLineEdit* Edit4;  // number of measurements
    QPlainTextEdit* Memo1;  // remark
    QPushButton* suiButton1;
    QPushButton* suiButton2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;  // measurements still to start
    QProgressBar* Animate1;
    QLabel* Label4;  // progress text
    QPushButton* StopButton;  // Stop while the series runs, Close after it
    QTimer* Timer1;  // the sampling interval
    QTimer* StateWatch;  // the state watch

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowCloseButton(bool shown);
    void Animate(bool playing);
    std::optional<int> ReadInteger(QLineEdit* edit);
    // The series is over: `text` says how it ended and how many were stored.
    void Finish(const QString& text);
    QString StoredText() const;

    TOnlineLink& link_;
    int counter_ = 0;
    int total_ = 0;    // measurements the series is to make
    int started_ = 0;  // measurements started
    int stored_ = 0;   // measurements stored
    bool running_ = false;
    bool stopping_ = false;  // Stop pressed; the measurement under way is awaited
    int unitMs_ = 60000;
    bool closeButton_ = true;
    bool restyling_ = false;
    Messenger reportError_;
    Messenger inform_;
};

}  // namespace rugolens::app
