// The main window's status bar: a hint pane, then the conditions of the
// measurement shown (cutoff, access, range, filter, unit) in panes of fixed
// width, and at the right the link pane ("Connected", "Not connected",
// "Tester disconnected").
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class QLabel;
class QStatusBar;

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::app {

class TMainStatusBar final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanels = 6;
    // `hints` are the texts the hint pane may show besides its own.
    TMainStatusBar(QStatusBar& bar, const QStringList& hints);

    void SetHint(const QString& text);
    // The measurement's conditions, in the unit system of its numbers.
    void ShowConditions(const TMeasurementRecord& record, const std::string& access, const std::string& filter);
    void ShowLink(bool connected, bool testerGone);
    // Says for a while where something was written.
    void ShowWritten(const QString& what, const QString& path);
    QString Text(int panel) const;

private:
    // The fixed width of panel `i`: that of the widest text it shows.
    int PanelWidth(int i, const QLabel& panel, const QStringList& hints) const;

    QStatusBar& bar_;
    std::array<QLabel*, kPanels> panels_{};
    QLabel* link_;
};

}  // namespace rugolens::app
