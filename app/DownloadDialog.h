// TDownloadForm, "Download record data": fetches a measurement stored in the
// tester by its record number, through TDownloadLink, which answers later.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace rugolens::app {

// What the download dialog asks of the instrument link and the main window.
// Called on the user-interface thread.
class TDownloadLink {
public:
    virtual ~TDownloadLink() = default;
    // Transfers stored record `index` (0 = the tester's record 1) into the
    // measurement; `done` gets whether it arrived (a tester error has been
    // shown when not).
    virtual void DownloadRecord(int index, std::function<void(bool arrived)> done) = 0;
    // The downloaded measurement is new to the main window: not stored yet,
    // and shown.
    virtual void Downloaded() = 0;
    // The dialog closed: the record index returns to 0.
    virtual void Closed() = 0;
};

class TDownloadForm final : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadForm(TDownloadLink& link, QWidget* parent = nullptr);

    void suiButton_downloadClick();
    void done(int result) override;  // every way the dialog closes

    QLabel* Label1;
    QSpinBox* suiSpinEdit_Num;  // record number 1 .. 99
    QPushButton* suiButton_download;

private:
    TDownloadLink& link_;
};

}  // namespace rugolens::app
