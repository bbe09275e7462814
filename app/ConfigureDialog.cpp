#include "app/ConfigureDialog.h"

#include "analysis/UnitTexts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace rugolens::app {

namespace {

// The three cutoffs or ranges of the tester, as shown in a unit system.
QStringList Choices(std::string (*text)(int code, int unitSystem), int unitSystem) {
    QStringList choices;
    for (int code = 0; code < 3; ++code) choices << QString::fromStdString(text(code, unitSystem));
    return choices;
}
// The tester's print list, bit i = item i.
const QStringList kPrintItems = {"Ra", "Rz", "Rq", "Rt", "Rp", "Rv", "R3z",
                                 "R3y", "RzJIS", "Rsk", "Rku", "Rsm", "Rs", "Rmr"};

TRadioGroup MakeGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                      int columns = 1) {
    TRadioGroup g;
    g.Box = new QGroupBox(caption, parent);
    g.Box->setObjectName(QString::fromLatin1(name));
    g.Buttons = new QButtonGroup(g.Box);
    auto* grid = new QGridLayout(g.Box);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], g.Box);
        g.Buttons->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
    }
    return g;
}

}  // namespace

// --- radio groups ---

int TRadioGroup::ItemIndex() const { return Buttons->checkedId(); }

void TRadioGroup::SetItemIndex(int code) {
    if (QAbstractButton* b = Buttons->button(code)) {
        b->setChecked(true);
        return;
    }
    // nothing selected: an exclusive group will not uncheck its last button
    Buttons->setExclusive(false);
    for (QAbstractButton* b : Buttons->buttons()) b->setChecked(false);
    Buttons->setExclusive(true);
}

int TRadioGroup::Count() const { return static_cast<int>(Buttons->buttons().size()); }

QString TRadioGroup::ItemText(int code) const {
    QAbstractButton* b = Buttons->button(code);
    return b ? b->text() : QString();
}

void TRadioGroup::SetItemText(int code, const QString& text) {
    if (QAbstractButton* b = Buttons->button(code)) b->setText(text);
}

// --- the dialog ---

ConfigureDialog::ConfigureDialog(TConfigureLink& link, QWidget* parent) : QDialog(parent), link_(link) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Configure"));

    Pages = new QTabWidget(this);
    auto* system = new QWidget(Pages);
    CutoffChoice = MakeGroup(system, "rdcufoff", QStringLiteral("Cutoff"), Choices(CutoffDisplayText, 0));
    RangeChoice = MakeGroup(system, "rdrange", QStringLiteral("Range"), Choices(RangeDisplayText, 0));
    FilterChoice = MakeGroup(system, "rdfilter", QStringLiteral("Filter"), {"RC", "PCRC", "Gauss", "D-P"});
    AccessChoice = MakeGroup(system, "rdaccess", QStringLiteral("Access"), {"1L", "2L", "3L", "4L", "5L"});
    LanguageChoice = MakeGroup(system, "rdlanguage", QStringLiteral("Language"), {"English", "Chinese "});
    UnitChoice = MakeGroup(system, "rdunit", QStringLiteral("Unit"), {"Metric", "Inch"});
    DisplayChoice = MakeGroup(system, "rdMainDisp", QStringLiteral("Main Display"), {"Ra", "Rz", "Rt", "Rq"});

    cgPrint = new QGroupBox(QStringLiteral("Print Options"), system);
    cgPrint->setObjectName(QStringLiteral("cgPrint"));
    auto* printGrid = new QGridLayout(cgPrint);
    const int rows = (static_cast<int>(kPrintItems.size()) + 1) / 2;
    for (int i = 0; i < kPrintItems.size(); ++i) {
        auto* box = new QCheckBox(kPrintItems[i], cgPrint);
        PrintItems.push_back(box);
        printGrid->addWidget(box, i % rows, i / rows);
    }

    suiButton1 = new QPushButton(QStringLiteral("OK"), system);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton2 = new QPushButton(QStringLiteral("Cancel"), system);
    suiButton2->setObjectName(QStringLiteral("suiButton2"));

    auto* grid = new QGridLayout(system);
    grid->addWidget(CutoffChoice.Box, 0, 0);
    grid->addWidget(RangeChoice.Box, 0, 1);
    grid->addWidget(FilterChoice.Box, 0, 2);
    grid->addWidget(AccessChoice.Box, 0, 3);
    grid->addWidget(UnitChoice.Box, 1, 0);
    grid->addWidget(LanguageChoice.Box, 1, 1);
    grid->addWidget(DisplayChoice.Box, 1, 2);
    grid->addWidget(cgPrint, 0, 4, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(suiButton1);
    buttons->addWidget(suiButton2);
    grid->addLayout(buttons, 2, 0, 1, 5);
    Pages->addTab(system, QStringLiteral("System"));

    // The clock page is there to be seen; its controls cannot be used, and
    // the page says why.
    ClockPage = new QWidget(Pages);
    auto* clock = new QGridLayout(ClockPage);
    ClockNote = new QLabel(QStringLiteral("The tester's clock cannot be read or set over the serial link: "
                                          "set it on the tester itself. A measurement is dated by this "
                                          "computer's clock when it arrives."),
                           ClockPage);
    ClockNote->setObjectName(QStringLiteral("ClockNote"));
    ClockNote->setWordWrap(true);
    clock->addWidget(ClockNote, 0, 0);
    const char* clocks[] = {"System clock", "Tester clock"};
    for (int i = 0; i < 2; ++i) {
        auto* box = new QGroupBox(QString::fromLatin1(clocks[i]), ClockPage);
        auto* row = new QHBoxLayout(box);
        row->addWidget(new QLineEdit(box), 1);
        row->addWidget(new QPushButton(i == 0 ? QStringLiteral("Read") : QStringLiteral("Write"), box));
        box->setEnabled(false);
        clock->addWidget(box, i + 1, 0);
    }
    clock->setRowStretch(3, 1);
    Pages->addTab(ClockPage, QStringLiteral("Clock"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);

    for (TRadioGroup* g : {&UnitChoice, &LanguageChoice, &DisplayChoice})
        connect(g->Buttons, &QButtonGroup::idClicked, this, [this] { rdunitClick(); });
    connect(suiButton1, &QPushButton::clicked, this, [this] { suiButton1Click(); });
    connect(suiButton2, &QPushButton::clicked, this, [this] { suiButton2Click(); });

    inform_ = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Information"), text); };
}

void ConfigureDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!writing_) FormShow();
}

void ConfigureDialog::LabelForUnit(int unit) {
    const QStringList cutoffs = Choices(CutoffDisplayText, unit);
    const QStringList ranges = Choices(RangeDisplayText, unit);
    for (int i = 0; i < 3; ++i) {
        CutoffChoice.SetItemText(i, cutoffs[i]);
        RangeChoice.SetItemText(i, ranges[i]);
    }
}

void ConfigureDialog::FormShow() {
    const TConditions c = link_.Conditions();
    LabelForUnit(c.Unit == 1 ? 1 : 0);
    RangeChoice.SetItemIndex(c.Range);
    FilterChoice.SetItemIndex(c.Filter);
    UnitChoice.SetItemIndex(c.Unit);
    AccessChoice.SetItemIndex(c.Access);
    CutoffChoice.SetItemIndex(c.Cutoff);
    LanguageChoice.SetItemIndex(c.Language);
    DisplayChoice.SetItemIndex(c.MainDisplay);
    for (size_t i = 0; i < PrintItems.size(); ++i) PrintItems[i]->setChecked((c.PrintOptions >> i) & 1u);
}

void ConfigureDialog::rdunitClick() {
    const TConditions c = link_.Conditions();
    LabelForUnit(UnitChoice.ItemIndex() == 1 ? 1 : 0);
    RangeChoice.SetItemIndex(c.Range);
    CutoffChoice.SetItemIndex(c.Cutoff);
}

void ConfigureDialog::suiButton2Click() {
    const TConditions c = link_.Conditions();
    RangeChoice.SetItemIndex(c.Range);
    FilterChoice.SetItemIndex(c.Filter);
    AccessChoice.SetItemIndex(c.Access);
    CutoffChoice.SetItemIndex(c.Cutoff);
    UnitChoice.SetItemIndex(link_.UnitSystem());
    reject();
}

void ConfigureDialog::suiButton1Click() {
    if (writing_) return;
    // A group without a selection (a code the dialog has no item for, as a
    // file may bring) cannot be sent.
    for (const TRadioGroup* g : {&RangeChoice, &CutoffChoice, &AccessChoice, &FilterChoice, &UnitChoice, &LanguageChoice, &DisplayChoice}) {
        if (g->ItemIndex() < 0) {
            inform_(QStringLiteral("%1: nothing is selected.").arg(g->Box->title()));
            return;
        }
    }
    TConditions requested = link_.Conditions();  // RkSeries and the reserved byte stay
    requested.Range = static_cast<uint8_t>(RangeChoice.ItemIndex());
    requested.Cutoff = static_cast<uint8_t>(CutoffChoice.ItemIndex());
    requested.Access = static_cast<uint8_t>(AccessChoice.ItemIndex());
    requested.Filter = static_cast<uint8_t>(FilterChoice.ItemIndex());
    requested.Unit = static_cast<uint8_t>(UnitChoice.ItemIndex());
    requested.Language = static_cast<uint8_t>(LanguageChoice.ItemIndex());
    requested.MainDisplay = static_cast<uint8_t>(DisplayChoice.ItemIndex());
    uint32_t options = 0;
    for (size_t i = 0; i < PrintItems.size(); ++i)
        if (PrintItems[i]->isChecked()) options |= 1u << i;
    requested.PrintOptions = options;
    const int unit = UnitChoice.ItemIndex();

    writing_ = true;
    suiButton1->setEnabled(false);
    suiButton2->setEnabled(false);
    QPointer<ConfigureDialog> self(this);
    link_.WriteConditions(requested, [self, requested, unit](bool accepted) {
        if (self) self->Finish(requested, unit, accepted);
    });
}

void ConfigureDialog::Finish(const TConditions& requested, int unit, bool accepted) {
    writing_ = false;
    suiButton1->setEnabled(true);
    suiButton2->setEnabled(true);
    // The measurement follows the unit chosen whatever the tester said.
    link_.SwitchUnits(unit);
    const TConditions now = link_.Conditions();
    // Only an answer from the tester counts: conditions that merely happen to
    // be in force already are no proof that a silent tester took the rest.
    const bool applied = accepted && now.Range == requested.Range && now.Cutoff == requested.Cutoff &&
                         now.Access == requested.Access && now.Filter == requested.Filter &&
                         now.RkSeries == requested.RkSeries && now.Unit == requested.Unit &&
                         unit == link_.UnitSystem();
    if (!applied) {
        inform_(QStringLiteral("Configure failed!"));
        return;
    }
    inform_(QStringLiteral("Configure succeeded!"));
    link_.Refresh();
    FormShow();
    accept();
}

}  // namespace rugolens::app
