/*
 * Gathers the ID, workpiece, operator, remark and tolerance under which the current measurement is
 * stored. The constructor builds the boxes and wires "...." to ProposeId, "Ok" to Accept, and the
 * end of editing the work name to FillToleranceFromWorkName. Prefill and SetTolerance are called
 * before the dialog is shown. Accept checks the texts, then stores through AutoStoreMeasurement
 * when the proposed ID was left unchanged, or otherwise through StoreMeasurement with its
 * questions. A stored measurement sets stored_, emits measurementStored and closes the dialog; a
 * database error or a declined question shows a box and keeps the dialog open.
 */
#include "database/InputInformation.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/Tolerance.h"
#include "database/MeasurementDatabase.h"
#include "database/WindowBoxes.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rugolens {

InputInformationDialog::InputInformationDialog(MeasurementDatabase& db, TMeasurementRecord& measurement, QWidget* parent, WindowBoxes* boxes)
    : QDialog(parent), db_(db), measurement_(measurement), boxes_(boxes ? *boxes : WindowBoxes::Standard()) {
    setObjectName("Form7");
    setWindowTitle(QStringLiteral("Input information"));
    resize(436, 315);
    id_ = new QLineEdit;
    operator_ = new QLineEdit;
    workName_ = new QLineEdit;
    // The three one-line texts are capped at kTextColumnLength and the tolerance at
    // kToleranceLength, so the boxes cannot hold longer texts than the store takes.
    for (QLineEdit* e : {id_, operator_, workName_}) e->setMaxLength(kTextColumnLength);
    remark_ = new QPlainTextEdit;
    tolerance_ = new QLineEdit;
    tolerance_->setObjectName("toleranceEdit");
    tolerance_->setMaxLength(kToleranceLength);
    tolerance_->setPlaceholderText(QStringLiteral("e.g. Ra 0.8; U Rz max 6.3"));
    auto* propose = new QPushButton(QStringLiteral("...."));
    propose->setFixedWidth(32);
    auto* group = new QGroupBox(QStringLiteral("Information"));
    auto* g = new QGridLayout(group);
    g->addWidget(new QLabel(QStringLiteral("ID:")), 0, 0);
    g->addWidget(id_, 0, 1);
    g->addWidget(propose, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Operator:")), 1, 0);
    g->addWidget(operator_, 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Workpiece:")), 2, 0);
    g->addWidget(workName_, 2, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Remark:")), 3, 0, Qt::AlignTop);
    g->addWidget(remark_, 3, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Tolerance:")), 4, 0);
    g->addWidget(tolerance_, 4, 1, 1, 2);
    auto* ok = new QPushButton(QStringLiteral("Ok"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(group);
    main->addLayout(buttons);
    connect(propose, &QPushButton::clicked, this, &InputInformationDialog::ProposeId);
    connect(ok, &QPushButton::clicked, this, &InputInformationDialog::Accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // editingFinished fires on Enter or when focus leaves, so the tolerance is proposed once the
    // work name is finished rather than at every keystroke.
    connect(workName_, &QLineEdit::editingFinished, this, &InputInformationDialog::FillToleranceFromWorkName);
}

void InputInformationDialog::SetTolerance(const QString& tolerance) { tolerance_->setText(tolerance); }

void InputInformationDialog::FillToleranceFromWorkName() {
    // Only an empty or blank tolerance is filled, and only with a work name and an open database,
    // so a tolerance the user typed is never replaced.
    if (!tolerance_->text().trimmed().isEmpty() || workName_->text().isEmpty() || !db_.IsOpen()) return;
    try {
        tolerance_->setText(QString::fromStdString(db_.WorkpieceTolerance(workName_->text().toStdString())));
    } catch (const std::exception&) {
        // Only a proposal: the box stays empty, the store reports a database fault.
    }
}

void InputInformationDialog::Message(const QString& text) {
    boxes_.Warn(this, QStringLiteral("Information"), text, QStringLiteral("OK"));
}

// Does nothing when the manager shows no rows or the database is closed; the row is found by the
// measurement's StoredId, and a failed lookup shows the error and leaves the boxes untouched.
void InputInformationDialog::Prefill(bool managerHasRows) {
    if (!managerHasRows || !db_.IsOpen()) return;
    std::optional<DataRow> row;
    try {
        row = db_.RowById(measurement_.StoredId);
    } catch (const std::exception& e) {
        boxes_.Error(this, QString::fromStdString(e.what()));
        return;
    }
    // ID and operator are overwritten, and cleared when the row or its field is missing. The work
    // name is set only when the row has one. The row's tolerance is used only when the box is
    // still empty, so SetTolerance's value takes precedence.
    id_->setText(row && row->id ? QString::fromStdString(*row->id) : QString());
    if (row && row->workName) workName_->setText(QString::fromStdString(*row->workName));
    operator_->setText(row && row->operatorName ? QString::fromStdString(*row->operatorName) : QString());
    if (tolerance_->text().isEmpty() && row && row->tolerance) tolerance_->setText(QString::fromStdString(*row->tolerance));
    // Any tolerance still missing is taken from the work name's stored tolerance.
    FillToleranceFromWorkName();
}

void InputInformationDialog::ProposeId() {
    try {
        const NextId next = db_.NextMeasurementID();
        id_->setText(QString::fromStdString(next.id));
        // Remembers the text exactly as the box shows it, so Accept can tell whether the user left
        // the proposal unchanged.
        proposedId_ = id_->text();
        if (!next.note.empty()) Message(QString::fromStdString(next.note));
    } catch (const std::exception& e) {
        boxes_.Error(this, QString::fromStdString(e.what()));
    }
}

void InputInformationDialog::Accept() {
    // Checked in the order ID, workpiece, operator; the first empty one gives a message, the
    // dialog stays open and stored_ is left as it was.
    if (id_->text().isEmpty()) return Message(QStringLiteral("Please input an ID!"));
    if (workName_->text().isEmpty()) return Message(QStringLiteral("Please input a workpiece name!"));
    if (operator_->text().isEmpty()) return Message(QStringLiteral("Please input an operator!"));
    if (!tolerance_->text().trimmed().isEmpty()) {
        // Checked before any question: a tolerance that cannot be read would
        // give the row no verdict.
        static const std::vector<std::string> labels = IsoParameterLabels();
        const ToleranceParse parse = ParseTolerance(tolerance_->text().trimmed().toStdString(), labels);
        if (!parse.Ok())
            return Message(QStringLiteral("The tolerance cannot be read: ") + QString::fromStdString(parse.Message));
    }
    BoxQuestions questions(boxes_, this);
    int result = -1;
    const MeasurementTexts texts{id_->text().toStdString(), workName_->text().toStdString(),
                                 operator_->text().toStdString(), remark_->toPlainText().toStdString(),
                                 tolerance_->text().toStdString()};
    try {
        // With the proposal unchanged, the add question is asked. On yes, AutoStoreMeasurement
        // returns the ID actually used, which may be a later one when another seat took it first;
        // that ID goes back into the box and becomes the new proposal. Declining gives -1.
        if (!proposedId_.isEmpty() && id_->text() == proposedId_) {
            result = questions.AskYesNo(std::string(kAskAddRecord)) ? 1 : -1;
            if (result == 1) {
                id_->setText(QString::fromStdString(db_.AutoStoreMeasurement(measurement_, texts)));
                proposedId_ = id_->text();
            }
        } else {
            // Otherwise StoreMeasurement asks its own questions through BoxQuestions and returns 1
            // when added, 0 when modified or -1 when declined.
            result = db_.StoreMeasurement(measurement_, texts, questions);
        }
    } catch (const std::exception& e) {
        boxes_.Error(this, QString::fromStdString(e.what()));
        // After an error box stored_ is reset to 0 and the dialog stays open, so the user can
        // correct the texts and try again.
        stored_ = 0;
        return;
    }
    if (result < 0) {
        stored_ = 0;  // declined: the dialog stays
        return;
    }
    // Both an added row (1) and a modified one (0) count as stored here; the signal is emitted
    // before accept() closes the dialog.
    stored_ = 1;
    emit measurementStored();
    accept();
}

}  // namespace rugolens
