#include "app/MainStatusBar.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/UnitTexts.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>

namespace rugolens::app {
namespace {

QString Utf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

TMainStatusBar::TMainStatusBar(QStatusBar& bar, const QStringList& hints) : QObject(&bar), bar_(bar) {
    bar.setObjectName(QStringLiteral("suiStatusBar1"));
    bar.setSizeGripEnabled(true);
    const char* const initial[kPanels] = {"Ready", "Cutoff", "Access", "Range", "Filter", "Unit"};
    // The panels keep their widths; in a narrow window the last ones are cut
    // off at the right rather than the window kept wide. They are placed side
    // by side by hand: a layout would squeeze them over one another once the
    // bar is narrower than their widths together.
    auto* panels = new QWidget(&bar);
    panels->setObjectName(QStringLiteral("StatusPanels"));
    panels->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bar.addWidget(panels, 1);
    int x = 0;
    for (int i = 0; i < kPanels; ++i) {
        auto* panel = new QLabel(QString::fromLatin1(initial[i]), panels);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        const int width = PanelWidth(i, *panel, hints);
        panel->setGeometry(x, 0, width, panel->sizeHint().height());
        x += width + 2;
        panels_[static_cast<size_t>(i)] = panel;
    }
    panels->setFixedHeight(panels_[0]->height());
    link_ = new QLabel(&bar);
    link_->setObjectName(QStringLiteral("LinkStatus"));
    link_->setFrameShape(QFrame::Panel);
    link_->setFrameShadow(QFrame::Sunken);
    link_->setAlignment(Qt::AlignCenter);
    // Wide enough for the longest of its texts, so the panels never move.
    link_->setText(QStringLiteral("Tester disconnected"));
    link_->setFixedWidth(link_->sizeHint().width() + 12);
    bar.addPermanentWidget(link_);
}

int TMainStatusBar::PanelWidth(int i, const QLabel& panel, const QStringList& hints) const {
    // Every text a panel shows fits, so that no panel changes its width and
    // none moves its neighbours: the hints of panel 0 and the conditions in
    // both unit systems.
    QStringList texts;
    if (i == 0)
        texts << QStringLiteral("Ready") << QStringLiteral("Incomplete measurement")
              << QStringLiteral("Tester disconnected") << QStringLiteral("Connected") << hints;
    for (int u : {0, 1}) {
        for (int code = 0; code < 3; ++code) {
            if (i == 1) texts << QStringLiteral("Cutoff:") + Utf8(CutoffDisplayText(code, u));
            if (i == 3) texts << QStringLiteral("Range:") + Utf8(RangeDisplayText(code, u));
        }
        if (i == 5) texts << QStringLiteral("Unit:") + Utf8(UnitTextsFor(u).System);
    }
    if (i == 2) texts << QStringLiteral("Access:5");
    if (i == 4) texts << QStringLiteral("Filter:PC-RC") << QStringLiteral("Filter:GAUSS");
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, panel.fontMetrics().horizontalAdvance(t));
    const int frame = 2 * panel.frameWidth() + panel.margin() * 2 + 8;
    return std::max(i == 0 ? 130 : 150, widest + frame);
}

void TMainStatusBar::SetHint(const QString& text) {
    panels_[0]->setText(text);
}

void TMainStatusBar::ShowConditions(const TMeasurementRecord& record, const std::string& access,
                                    const std::string& filter) {
    const int u = record.UnitSystem;
    panels_[1]->setText(QStringLiteral("Cutoff:") + Utf8(CutoffDisplayText(record.Conditions.Cutoff, u)));
    panels_[2]->setText(QStringLiteral("Access:") + QString::fromStdString(access));
    panels_[3]->setText(QStringLiteral("Range:") + Utf8(RangeDisplayText(record.Conditions.Range, u)));
    panels_[4]->setText(QStringLiteral("Filter:") + QString::fromStdString(filter));
    panels_[5]->setText(QStringLiteral("Unit:") + Utf8(UnitTextsFor(u).System));
}

void TMainStatusBar::ShowLink(bool connected, bool testerGone) {
    const QString text = testerGone  ? QStringLiteral("Tester disconnected")
                         : connected ? QStringLiteral("Connected")
                                     : QStringLiteral("Not connected");
    if (link_->text() != text) link_->setText(text);
}

void TMainStatusBar::ShowWritten(const QString& what, const QString& path) {
    bar_.showMessage(QStringLiteral("%1 written to %2").arg(what, QDir::toNativeSeparators(path)), 15000);
}

QString TMainStatusBar::Text(int panel) const {
    return panels_.at(static_cast<size_t>(panel))->text();
}

}  // namespace rugolens::app
