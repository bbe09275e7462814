/*
 * Judges the measurements of one part against a tolerance typed for the chosen workpiece. It shows
 * Pass, Fail or how many more measurements are needed, one detail line per tolerance item, and a
 * mark on the value panel's rows that lie beyond a limit. The workpiece names with their
 * tolerances, and the workpiece chosen last, live in the Tolerances section of Recent.ini in the
 * data directory. That file is read again before each change. Each measurement shown is added once
 * to series_, with shown_ holding the keys used to recognise a repeat. Choosing another workpiece
 * or pressing New part empties the series, and every change ends in Judge.
 */
#include "app/TolerancePanel.h"

#include "analysis/MeasurementRecord.h"
#include "app/ValuePanel.h"
#include "database/InputInformation.h"
#include "platform/IniFile.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <string_view>

namespace rugolens::app {

namespace {

constexpr const char* kSection = "Tolerances";

// Converts with the string's own length rather than relying on a terminating zero.
QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

struct Remembered {
    QString name;
    QString tolerance;
};

// Reads the slots Name1 to NameN in order, which Remember writes most recent first. A missing or
// empty name is skipped, so later slots close up the gap.
std::vector<Remembered> ReadRemembered(const IniFile& ini) {
    std::vector<Remembered> list;
    for (int i = 1; i <= TolerancePanel::kRememberedWorkpieces; ++i) {
        const std::optional<std::string> name = ini.Find(kSection, "Name" + std::to_string(i));
        if (!name || name->empty()) continue;
        list.push_back({Q(*name), Q(ini.ReadString(kSection, "Tolerance" + std::to_string(i)))});
    }
    return list;
}

// Hashes only the first RawByteCount bytes. The count is clamped to the buffer's capacity, and a
// negative count gives an empty view.
size_t ProfileHash(const TMeasurementRecord& r) {
    const size_t n = static_cast<size_t>(std::clamp(r.RawByteCount, 0, TMeasurementRecord::kRawByteCapacity));
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(r.RawBytes.data()), n));
}

// Two NaNs count as equal. Otherwise the allowed gap is 1e-9 times the larger magnitude, but never
// less than 1e-9. For example, 1000 and 1000.0000005 differ by 5e-7, which is within 1e-6, so they
// match. Writing the test as !(... <= ...) makes a NaN against a number a mismatch.
bool SameValues(const MeasurementValues& a, const MeasurementValues& b) {
    if (a.Values.size() != b.Values.size()) return false;
    for (size_t i = 0; i < a.Values.size(); ++i) {
        const double x = a.Values[i], y = b.Values[i];
        if (std::isnan(x) && std::isnan(y)) continue;
        // a value converted to the other unit and back may differ in its last digits
        if (!(std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)}))) return false;
    }
    return true;
}

}  // namespace

TolerancePanel::TolerancePanel(std::filesystem::path dataDir, QWidget* valueDisplay, QWidget* parent)
    : QWidget(parent), dataDir_(std::move(dataDir)), valueDisplay_(valueDisplay) {
    setObjectName(QStringLiteral("TolerancePanel"));
    Workpiece = new QComboBox(this);
    Workpiece->setObjectName(QStringLiteral("ToleranceWorkpiece"));
    Workpiece->setEditable(true);
    Workpiece->setInsertPolicy(QComboBox::NoInsert);
    Workpiece->setToolTip(QStringLiteral("The workpiece measured; its tolerance is remembered"));
    // Neither a long workpiece name nor the verdict's words may widen the
    // value panel past its column: the values beside would be cut off.
    Workpiece->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Holds the combo to about eight characters' width, however long the names in it are.
    Workpiece->setMinimumContentsLength(8);
    Tolerance = new QLineEdit(this);
    Tolerance->setObjectName(QStringLiteral("ToleranceEdit"));
    Tolerance->setPlaceholderText(QStringLiteral("e.g. Ra 0.8; U Rz max 6.3"));
    Tolerance->setToolTip(QStringLiteral("[U|L] parameter [max] limit, items separated by \";\""));
    NewPart = new QPushButton(QStringLiteral("New part"), this);
    NewPart->setObjectName(QStringLiteral("ToleranceNewPart"));
    Verdict = new QLabel(this);
    Verdict->setObjectName(QStringLiteral("ToleranceVerdict"));
    Verdict->setAlignment(Qt::AlignCenter);
    Verdict->setAutoFillBackground(true);
    Verdict->setWordWrap(true);
    // The Ignored horizontal policy stops the verdict text from setting the column's width; word
    // wrap takes up the rest.
    Verdict->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont big = Verdict->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    Verdict->setFont(big);
    Details = new QLabel(this);
    Details->setObjectName(QStringLiteral("ToleranceDetails"));
    Details->setWordWrap(true);
    Details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Workpiece:"), Workpiece);
    form->addRow(QStringLiteral("Tolerance:"), Tolerance);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(3);
    layout->addLayout(form);
    // The verdict has the column's whole width, so "More: measure 3 more"
    // stays on one line.
    layout->addWidget(Verdict);
    auto* row = new QHBoxLayout;
    row->addWidget(Details, 1);
    row->addWidget(NewPart, 0, Qt::AlignTop);
    layout->addLayout(row);

    // The workpiece chosen last, with its tolerance.
    const IniFile ini(dataDir_ / "Recent.ini");
    for (const Remembered& r : ReadRemembered(ini)) Workpiece->addItem(r.name);
    // At construction chosen_ is still false, so this runs even for an empty name. It loads that
    // workpiece's tolerance and judges the empty series.
    ChooseWorkpiece(Q(ini.ReadString(kSection, "Workpiece")));

    // A name picked from the list and a name typed and confirmed both go through ChooseWorkpiece.
    connect(Workpiece, &QComboBox::activated, this, [this](int i) { ChooseWorkpiece(Workpiece->itemText(i)); });
    connect(Workpiece->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { ChooseWorkpiece(Workpiece->currentText()); });
    // A tolerance is read as it is typed, so a mistake shows at once; it is
    // remembered once the field is left.
    connect(Tolerance, &QLineEdit::textEdited, this, &TolerancePanel::ToleranceEdited);
    connect(Tolerance, &QLineEdit::editingFinished, this, &TolerancePanel::Remember);
    connect(NewPart, &QPushButton::clicked, this, &TolerancePanel::StartNewPart);
}

QString TolerancePanel::WorkpieceName() const { return workpiece_; }

// Empty when the field is empty or cannot be read, since tolerance_ is set only from a readable
// text.
QString TolerancePanel::ToleranceText() const { return tolerance_ ? Tolerance->text().trimmed() : QString(); }

void TolerancePanel::ChooseWorkpiece(const QString& typed) {
    // simplified() trims and collapses inner whitespace, so "Shaft  A " and "Shaft A" name the
    // same workpiece.
    const QString name = typed.simplified();
    if (Workpiece->currentText() != name) Workpiece->setEditText(name);
    if (name == workpiece_ && chosen_) return;  // the same part goes on
    chosen_ = true;
    workpiece_ = name;
    QString tolerance;
    // Remember keeps names unique, so at most one entry matches. A name without an entry gets an
    // empty tolerance.
    for (const Remembered& r : ReadRemembered(IniFile(dataDir_ / "Recent.ini")))
        if (r.name == name) tolerance = r.tolerance;
    Tolerance->setText(tolerance);
    // The series is emptied before the new tolerance is parsed, so the new tolerance never judges
    // the previous part. Remember then moves the workpiece to the front.
    StartNewPart();
    ToleranceEdited();
    Remember();
}

void TolerancePanel::StartNewPart() {
    series_.clear();
    shown_.clear();
    lastShown_ = -1;
    Judge();
}

void TolerancePanel::ToleranceEdited() {
    const std::string text = Tolerance->text().trimmed().toStdString();
    // Reset first, so that a text which cannot be read leaves no tolerance and Judgement gives
    // nullopt.
    tolerance_.reset();
    if (text.empty()) {
        Judge();
        return;
    }
    const ToleranceParse parse = ParseTolerance(text, IsoParameterLabels());
    if (parse.Ok()) {
        tolerance_ = parse.Limits;
        Judge();
        return;
    }
    // Mark({}) only restores earlier marks here, because tolerance_ is empty. The red text stays
    // until the next Judge clears the style.
    Mark({});
    ShowVerdict({}, palette().color(QPalette::Window), palette().color(QPalette::WindowText));
    Details->setText(QStringLiteral("The tolerance cannot be read: ") + Q(parse.Message));
    Details->setStyleSheet(QStringLiteral("color: #c62828;"));
}

void TolerancePanel::Remember() {
    if (workpiece_.isEmpty()) return;
    const QString text = Tolerance->text().trimmed();
    // An unreadable tolerance is not kept: the last good one stays.
    if (!text.isEmpty() && !tolerance_) return;
    IniFile ini(dataDir_ / "Recent.ini");
    std::vector<Remembered> list = ReadRemembered(ini);
    // The workpiece moves to the front and the list is cut to kRememberedWorkpieces. For example,
    // remembering B in [A, B, C] gives [B, A, C].
    std::erase_if(list, [&](const Remembered& r) { return r.name == workpiece_; });
    list.insert(list.begin(), {workpiece_, text});
    if (list.size() > kRememberedWorkpieces) list.resize(kRememberedWorkpieces);
    for (int i = 1; i <= kRememberedWorkpieces; ++i) {
        const size_t at = static_cast<size_t>(i - 1);
        const std::string n = std::to_string(i);
        if (at < list.size()) {
            ini.WriteString(kSection, "Name" + n, list[at].name.toStdString());
            ini.WriteString(kSection, "Tolerance" + n, list[at].tolerance.toStdString());
        } else {
            // Slots past the list's end are erased, so entries dropped from the list are not read
            // back later.
            ini.EraseKey(kSection, "Name" + n);
            ini.EraseKey(kSection, "Tolerance" + n);
        }
    }
    ini.WriteString(kSection, "Workpiece", workpiece_.toStdString());
    ini.Save();  // a data directory that cannot be written only forgets
    // A new name is added at the top of the combo. Names already in it keep their places.
    if (Workpiece->findText(workpiece_) < 0) Workpiece->insertItem(0, workpiece_);
}

// A measurement counts as a repeat when its time, its profile hash and its values in unit system 0
// all match an earlier one. Comparing in that one unit keeps a measurement whose units were
// switched from looking new. A repeat is only pointed at by lastShown_ and is not added again.
void TolerancePanel::MeasurementShown(const TMeasurementRecord& record) {
    Shown s;
    s.measuredAt = record.MeasuredAt;
    s.profileHash = ProfileHash(record);
    s.metric = ValuesOfMeasurement(record, 0);
    // Later entries are asked for in the first entry's UnitSystem, so the whole series is held in
    // one unit. The first entry is asked for with -1.
    const int unit = series_.empty() ? -1 : series_.front().UnitSystem;
    lastShown_ = -1;
    // The loop does not stop early, so the last matching index wins.
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].measuredAt == s.measuredAt && shown_[i].profileHash == s.profileHash &&
            SameValues(shown_[i].metric, s.metric))
            lastShown_ = static_cast<int>(i);
    if (lastShown_ < 0) {
        series_.push_back(ValuesOfMeasurement(record, unit));
        shown_.push_back(std::move(s));
        lastShown_ = static_cast<int>(series_.size()) - 1;
    }
    Judge();
}

std::optional<PartJudgement> TolerancePanel::Judgement() const {
    if (!tolerance_) return std::nullopt;
    // Runs even on an empty series, for example right after New part.
    return JudgeMeasurements(*tolerance_, series_);
}

void TolerancePanel::ShowVerdict(const QString& text, const QColor& background, const QColor& foreground) {
    Verdict->setText(text);
    QPalette p = Verdict->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, foreground);
    Verdict->setPalette(p);
}

void TolerancePanel::Judge() {
    // Clears the red style left by an unreadable tolerance.
    Details->setStyleSheet({});
    const std::optional<PartJudgement> part = Judgement();
    if (!part) {
        Mark({});
        ShowVerdict({}, palette().color(QPalette::Window), palette().color(QPalette::WindowText));
        Details->setText(workpiece_.isEmpty() ? QStringLiteral("Choose a workpiece and write its tolerance.")
                                              : QStringLiteral("No tolerance for this workpiece."));
        return;
    }
    switch (part->Verdict.Result) {
    case rugolens::Verdict::Pass: ShowVerdict(QStringLiteral("Pass"), QColor(0x2e, 0x7d, 0x32), Qt::white); break;
    case rugolens::Verdict::Fail: ShowVerdict(QStringLiteral("Fail"), QColor(0xc6, 0x28, 0x28), Qt::white); break;
    case rugolens::Verdict::More:
        ShowVerdict(QStringLiteral("More: measure %1 more").arg(part->Verdict.More), QColor(0xff, 0xb3, 0x00),
                    Qt::black);
        break;
    }
    const size_t n = part->Values.size();
    // Gives "1 measurement", but "2 measurements" for n = 2.
    QStringList lines{QStringLiteral("Part: %1 measurement%2").arg(n).arg(n == 1 ? "" : "s")};
    // Verdict.Items is indexed alongside Tolerance.Items, one detail line per tolerance item.
    for (size_t i = 0; i < part->Tolerance.Items.size(); ++i)
        lines << QStringLiteral("%1: %2 (%3 of %4 beyond)")
                     .arg(Q(part->Tolerance.Items[i].Text), QString::fromLatin1(VerdictName(part->Verdict.Items[i].Result)))
                     .arg(part->Verdict.Items[i].Exceeding)
                     .arg(part->LookedAt(i));
    Details->setText(lines.join(QLatin1Char('\n')));
    // Marks only the measurement shown last, through its index into Exceeds. After New part
    // lastShown_ is -1, so nothing is marked.
    Mark(lastShown_ >= 0 ? part->Exceeds[static_cast<size_t>(lastShown_)] : std::vector<std::string>{});
}

// First every earlier mark is undone by restoring the palette saved for that widget and clearing
// its tooltip; null keys are skipped. Then each exceeded item text is matched to its tolerance
// item, that item's parameter to an ISO label, and the label's kind to a value row found by object
// name. A row reached by several items collects all their texts.
void TolerancePanel::Mark(const std::vector<std::string>& exceededItems) {
    for (auto it = marked_.begin(); it != marked_.end(); ++it) {
        if (!it.key()) continue;
        it.key()->setPalette(it.value());
        it.key()->setToolTip({});
    }
    marked_.clear();
    if (!valueDisplay_ || !tolerance_) return;
    // The items beyond whose limit each indicator's value lies.
    QHash<QWidget*, QStringList> beyond;
    const TISOparameters labels;
    for (const std::string& text : exceededItems)
        for (const ToleranceItem& item : tolerance_->Items) {
            if (item.Text != text) continue;
            for (int i = 0; i < labels.Count; ++i) {
                if (labels.At(i)->label != item.Parameter) continue;
                const char* name = ValueRowName(labels.At(i)->Kind());
                if (auto* w = name ? valueDisplay_->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr)
                    beyond[w] << Q(item.Text);
            }
        }
    for (auto it = beyond.begin(); it != beyond.end(); ++it) {
        QWidget* w = it.key();
        // The palette is saved before it is painted. marked_ was restored and emptied above, so
        // what is saved is the widget's own palette.
        marked_.insert(w, w->palette());
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor(0x9a, 0x12, 0x12));
        w->setPalette(p);
        w->setToolTip(QStringLiteral("Beyond the tolerance: ") + it.value().join(QStringLiteral("; ")));
    }
}

void TolerancePanel::HandToInputWindow(InputInformationDialog& input) const {
    // Empty when there is none or it cannot be read: the input window then
    // offers the one stored for the work name typed there.
    input.SetTolerance(ToleranceText());
    // The workpiece measured is the work name stored, unless the row the
    // measurement came from has its own (the input window's prefill keeps that).
    if (!WorkpieceName().isEmpty()) input.WorkNameEdit()->setText(WorkpieceName());
}

}  // namespace rugolens::app
