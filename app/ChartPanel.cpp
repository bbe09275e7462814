#include "app/ChartPanel.h"

#include "analysis/UnitTexts.h"
#include "app/UpDown.h"
#include "charts/ChartReadouts.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>
#include <tuple>

namespace rugolens::app {
namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

TChartPanel::TChartPanel(const TMeasurementRecord* record, ErrorReporter error, QWidget* parent)
    : QWidget(parent), error_(std::move(error)) {
    setObjectName(QStringLiteral("ChartPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    IncompleteWarning = new QLabel(this);
    IncompleteWarning->setObjectName(QStringLiteral("IncompleteWarning"));
    IncompleteWarning->setWordWrap(true);
    IncompleteWarning->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3cd; color: #8a1c00; border: 1px solid #d9a300; padding: 4px; }"));
    IncompleteWarning->hide();
    layout->addWidget(IncompleteWarning);

    chart_ = new TRoughnessChart(this);
    chart_->setObjectName(QStringLiteral("RoughnessChart1"));
    // Small enough for a window of 640 x 480 beside the value panel.
    chart_->setMinimumSize(320, 200);
    chart_->ConfigureAsMainChart();
    chart_->SetRecord(record);
    chart_->SetErrorReporter(error_);
    connect(chart_, &TRoughnessChart::PositionReadoutChanged, this, &TChartPanel::ShowPosition);
    connect(chart_, &TRoughnessChart::StateChanged, this, [this] {
        PlaceStrip();
        // shown points are read in the units of the view now on
        if (chart_->ShowPoint1) ShowAssistPoints();
        emit ChartChanged();
    });
    // Placed by Show assist line, a double click or a drag: the labels follow.
    connect(chart_, &TRoughnessChart::AssistPointsChanged, this, &TChartPanel::ShowAssistPoints);
    connect(chart_, &TRoughnessChart::Zoomed, this, &TChartPanel::ChartChanged);
    layout->addWidget(chart_, 1);

    CreatePositionReadouts();
    layout->addWidget(Panel4);
    CreateStrip();
    chart_->installEventFilter(this);
}

void TChartPanel::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        error_(QString::fromUtf8(e.what()));
    }
}

void TChartPanel::CreatePositionReadouts() {
    Panel4 = new QFrame(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    static_cast<QFrame*>(Panel4)->setFrameShape(QFrame::StyledPanel);
    auto* readouts = new QGridLayout(Panel4);
    readouts->setContentsMargins(10, 4, 10, 4);
    readouts->setHorizontalSpacing(24);
    readouts->setVerticalSpacing(2);
    auto label = [&](const char* name, std::string_view text) {
        auto* l = new QLabel(Text(text), Panel4);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LBMousePositionX = label("LBMousePositionX", kInitialX);
    LBMousePositionY = label("LBMousePositionY", kInitialY);
    LBPosition1X = label("LBPosition1X", kInitialX);
    LBPosition1Y = label("LBPosition1Y", kInitialY);
    LBPosition2X = label("LBPosition2X", kInitialX);
    LBPosition2Y = label("LBPosition2Y", kInitialY);
    LBSpaceDx = label("LBSpaceDx", kInitialDx);
    LBSpaceDy = label("LBSpaceDy", kInitialDy);
    const std::array<std::tuple<std::string_view, QLabel*, QLabel*>, 4> groups{{
        {kMousePositionCaption, LBMousePositionX, LBMousePositionY},
        {kAssistPoint1Caption, LBPosition1X, LBPosition1Y},
        {kAssistPoint2Caption, LBPosition2X, LBPosition2Y},
        {kDistanceCaption, LBSpaceDx, LBSpaceDy},
    }};
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& [caption, x, y] = groups[g];
        auto* c = new QLabel(Text(caption), Panel4);
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        readoutGroups_[g] = {c, x, y};
    }
    // The panel takes the width the chart area gives it (its groups are
    // arranged to fit) rather than widening the window.
    readouts->setSizeConstraint(QLayout::SetNoConstraint);
    Panel4->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    Panel4->installEventFilter(this);
    // The labels keep their width whatever number they show, so that nothing
    // beside them moves with the mouse: the width of the widest text, a
    // five-digit negative number in the widest unit.
    int widest = 0;
    for (const TUnitTexts* units : {&kMetricUnitTexts, &kEnglishUnitTexts})
        for (std::string_view unit : {units->Length, units->Height, units->Percent})
            for (const char* axis : {"X=", "Y="})
                widest = std::max(widest, LBMousePositionX->fontMetrics().horizontalAdvance(
                                              QString::fromLatin1(axis) + Text(FormatFixed(-99999.99, 8, 2)) + Text(unit)));
    for (QLabel* l : {LBMousePositionX, LBMousePositionY, LBPosition1X, LBPosition1Y, LBPosition2X, LBPosition2Y,
                      LBSpaceDx, LBSpaceDy})
        l->setFixedWidth(widest + 4);
    ArrangeReadouts();
}

void TChartPanel::ArrangeReadouts() {
    auto* grid = static_cast<QGridLayout*>(Panel4->layout());
    const QMargins m = grid->contentsMargins();
    const int spacing = grid->horizontalSpacing();
    const int labelWidth = LBMousePositionX->width();
    int groupWidth = labelWidth;
    for (const auto& group : readoutGroups_) groupWidth = std::max(groupWidth, group[0]->sizeHint().width());
    // Four groups in a row, each its caption over X and Y side by side; where
    // that does not fit, X under Y, four or two groups a row.
    const int sideBySide = m.left() + m.right() + 4 * (2 * labelWidth + spacing) + 3 * spacing;
    const int fourStacked = m.left() + m.right() + 4 * groupWidth + 3 * spacing;
    const int width = Panel4->width();
    const int columns = width >= sideBySide ? 8 : width >= fourStacked ? 4 : 2;
    if (columns == readoutColumns_) return;
    readoutColumns_ = columns;
    for (const auto& [caption, x, y] : readoutGroups_)
        for (QWidget* w : {caption, x, y}) grid->removeWidget(w);
    for (int c = 0; c <= 8; ++c) grid->setColumnStretch(c, 0);
    for (int g = 0; g < static_cast<int>(readoutGroups_.size()); ++g) {
        const auto& [caption, x, y] = readoutGroups_[static_cast<size_t>(g)];
        if (columns == 8) {
            grid->addWidget(caption, 0, 2 * g, 1, 2);
            grid->addWidget(x, 1, 2 * g);
            grid->addWidget(y, 1, 2 * g + 1);
        } else {
            const int row = g / columns * 3, column = g % columns;
            grid->addWidget(caption, row, column);
            grid->addWidget(x, row + 1, column);
            grid->addWidget(y, row + 2, column);
        }
    }
    grid->setColumnStretch(columns, 1);
    Panel4->setMinimumWidth(m.left() + m.right() + 2 * groupWidth + spacing);
    grid->invalidate();
    Panel4->setFixedHeight(grid->sizeHint().height());
}

void TChartPanel::CreateStrip() {
    QWidget* strip = chart_;
    auto label = [&](const char* name, std::string_view text) {
        auto* l = new QLabel(Text(text), strip);
        l->setObjectName(QString::fromLatin1(name));
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };
    auto edit = [&](const char* name, std::string_view text) {
        auto* e = new QLineEdit(Text(text), strip);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(kReadoutEditOffset - kReadoutUpDownOffset - 2);
        return e;
    };
    LevelLabel = label("LevelLabel", kLevelCaption);
    LevelEdit = edit("LevelEdit", kInitialLevelText);
    DepthLabel = label("DepthLabel", "C:");
    DepthEdit = edit("DepthEdit", {});
    RatioLabel = label("RatioLabel", kRatioCaption);
    RatioEdit = edit("RatioEdit", {});
    StepLabel = label("StepLabel", kStepCaption);
    StepEdit = edit("StepEdit", kInitialStepText);
    LevelUpDown = new TUpDown(strip);
    LevelUpDown->setObjectName(QStringLiteral("LevelUpDown"));
    StepUpDown = new TUpDown(strip);
    StepUpDown->setObjectName(QStringLiteral("StepUpDown"));
    // The level is taken when it is committed, not at every keystroke.
    levelText_ = LevelEdit->text();
    connect(LevelEdit, &QLineEdit::editingFinished, this, [this] { Guarded([this] { CommitLevel(); }); });
    LevelEdit->installEventFilter(this);
    connect(LevelUpDown, &TUpDown::Click, this, [this](bool up) { Guarded([this, up] { StepLevel(up); }); });
    connect(StepUpDown, &TUpDown::Click, this, [this](bool up) { Guarded([this, up] { StepStep(up); }); });
    PlaceStrip();
}

void TChartPanel::PlaceStrip() {
    if (!StepUpDown) return;  // still being built
    // The strip keeps its distance from the chart's right edge.
    const int edge = chart_->width();
    const int left = edge - kReadoutEditOffset, arrows = edge - kReadoutUpDownOffset;
    const TReadoutControls shown = chart_->ReadoutVisibility();
    const int rowHeight = LevelEdit->sizeHint().height();
    int y = 40;
    auto row = [&](QLabel* caption, QLineEdit* edit, TUpDown* updown, bool captionShown, bool editShown,
                   bool updownShown) {
        caption->setVisible(captionShown);
        edit->setVisible(editShown);
        if (updown) updown->setVisible(updownShown);
        if (!captionShown && !editShown) return;  // hidden rows leave no gap
        caption->adjustSize();
        caption->move(left, y);
        y += caption->height() + 2;
        edit->move(left, y);
        if (updown) updown->move(arrows, y + (rowHeight - updown->height()) / 2);
        y += rowHeight + 8;
    };
    row(LevelLabel, LevelEdit, LevelUpDown, shown.LevelLabel, shown.LevelEdit, shown.LevelUpDown);
    row(DepthLabel, DepthEdit, nullptr, shown.DepthLabel, shown.DepthEdit, false);
    row(RatioLabel, RatioEdit, nullptr, shown.RatioLabel, shown.RatioEdit, false);
    row(StepLabel, StepEdit, StepUpDown, shown.StepLabel, shown.StepEdit, shown.StepUpDown);
}

bool TChartPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chart_ && event->type() == QEvent::Resize) PlaceStrip();
    if (watched == Panel4 && event->type() == QEvent::Resize) ArrangeReadouts();
    // The arrow keys in the level edit step it like the arrows beside it.
    if (watched == LevelEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Guarded([this, key] { StepLevel(key == Qt::Key_Up); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TChartPanel::LoadMeasurement(int unitSystem, const QString& incomplete) {
    IncompleteWarning->setText(incomplete);
    IncompleteWarning->setVisible(!incomplete.isEmpty());
    if (!incomplete.isEmpty()) emit Hint(QStringLiteral("Incomplete measurement"));
    chart_->LoadMeasurement();
    DepthLabel->setText(chart_->DepthLabelText());
    // The readouts start over in the units of this measurement.
    const TUnitTexts& shown = UnitTextsFor(unitSystem);
    for (QLabel* x : {LBMousePositionX, LBPosition1X, LBPosition2X}) x->setText(QStringLiteral("X=0") + Text(shown.Length));
    for (QLabel* y : {LBMousePositionY, LBPosition1Y, LBPosition2Y}) y->setText(QStringLiteral("Y=0") + Text(shown.Height));
    LBSpaceDx->setText(QStringLiteral("DX=0") + Text(shown.Length));
    LBSpaceDy->setText(QStringLiteral("DY=0") + Text(shown.Height));
    if (chart_->ShowPoint1) ShowAssistPoints();
    PlaceStrip();
}

void TChartPanel::ShowMrCurve() {
    if (const std::optional<QString> ratio = chart_->TPCurve(levelText_)) RatioEdit->setText(*ratio);
}

void TChartPanel::ShowRkmr() {
    if (const std::optional<QString> ratio = chart_->Rkmr(levelText_)) RatioEdit->setText(*ratio);
}

bool TChartPanel::CommitLevel() {
    // The error box takes the focus, which ends the editing once more.
    if (committingLevel_) return false;
    const QString text = LevelEdit->text();
    if (text == levelText_) return true;
    committingLevel_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{committingLevel_};
    const std::optional<double> c = ParseNumber(text.toStdString());
    const bool inRange = c && *c >= 0.0 && *c <= 100.0;
    // The view changed under the typing: the field went away, and with it
    // what was typed unless it is a level.
    if (!inRange && LevelEdit->isHidden()) {
        LevelEdit->setText(levelText_);
        return false;
    }
    if (c && !inRange) {
        LevelEdit->setText(levelText_);
        error_(QStringLiteral("The level %1 is out of range: c goes from 0 to 100 %.").arg(text));
        return false;
    }
    // The chart reports a text that is not a number.
    const std::optional<QString> ratio = chart_->LevelEditChange(text);
    if (!ratio) {
        LevelEdit->setText(levelText_);
        return false;
    }
    levelText_ = text;
    RatioEdit->setText(*ratio);
    return true;
}

void TChartPanel::StepLevel(bool up) {
    // What was typed is committed first; the step starts from the level taken.
    if (!CommitLevel()) return;
    if (const std::optional<QString> level = chart_->LevelUpDownClick(up, levelText_, StepEdit->text())) {
        LevelEdit->setText(*level);
        CommitLevel();
    }
}

void TChartPanel::StepStep(bool up) {
    if (const std::optional<QString> step = chart_->StepUpDownClick(up, StepEdit->text())) StepEdit->setText(*step);
}

void TChartPanel::ShowAssistPoints() {
    ShowAssistReadout(chart_->AssistReadout());
}

void TChartPanel::ShowAssistReadout(const TPositionReadout& r) {
    LBPosition1X->setText(r.Point1X);
    LBPosition1Y->setText(r.Point1Y);
    LBPosition2X->setText(r.Point2X);
    LBPosition2Y->setText(r.Point2Y);
    LBSpaceDx->setText(r.SpaceDx);
    LBSpaceDy->setText(r.SpaceDy);
}

void TChartPanel::ShowPosition(const TPositionReadout& r) {
    LBMousePositionX->setText(r.MouseX);
    LBMousePositionY->setText(r.MouseY);
    if (r.AssistUpdated) ShowAssistReadout(r);
    emit Hint(r.Status);
}

}  // namespace rugolens::app
