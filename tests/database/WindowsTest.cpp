// The data manager and the input-information dialog under the offscreen
// platform, on a real SQLite file. Screenshots go next to the test program.
#include "database/DataManager.h"
#include "database/InputInformation.h"
#include "database/MeasurementDatabase.h"
#include "database/ParameterOutput.h"
#include "database/SelectionCharts.h"
#include "database/WindowBoxes.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace rugolens::testing {
namespace {

// Answers questions from a script and keeps every text shown.
struct RecordingBoxes final : WindowBoxes {
    std::vector<bool> answers;
    QStringList shown;
    bool Ask(QWidget*, const QString& text) override {
        shown << text;
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void Warn(QWidget*, const QString&, const QString& text, const QString&) override { shown << text; }
    void Error(QWidget*, const QString& text) override { shown << "error: " + text; }
    std::vector<int> choices;
    int Choose(QWidget*, const QString& text, const QStringList& buttons) override {
        shown << text + " [" + buttons.join('/') + "]";
        if (choices.empty()) return -1;
        const int c = choices.front();
        choices.erase(choices.begin());
        return c;
    }
};

struct Yes final : DatabaseQuestions {
    bool AskYesNo(const std::string&) override { return true; }
};

class DatabaseWindows : public ::testing::Test {
protected:
    void SetUp() override {
        DatabaseSettings s;
        s.file = scratch.path / "file" / "RugolensDB.sqlite";
        db.Open(s);
    }
    // `count` rows: every tenth measured today, the others in 2025; the
    // workpieces cycle through shaft, ABrasive and gear.
    void Fill(int count) {
        auto m = MakeMeasurement(17);
        const double today = std::floor(LocalNow()) + 0.5;
        Yes yes;
        const char* works[] = {"shaft", "ABrasive", "gear"};
        for (int i = 0; i < count; ++i) {
            m->MeasuredAt = i % 10 == 0 ? today : today - 400 + i * 0.01;
            db.StoreMeasurement(*m, {"M" + std::to_string(i), works[i % 3], i % 2 ? "Lena" : "Kai", ""}, yes);
        }
    }
    ScratchDir scratch;
    MeasurementDatabase db;
    RecordingBoxes boxes;
    std::unique_ptr<TMeasurementRecord> main = std::make_unique<TMeasurementRecord>();
};

TEST_F(DatabaseWindows, DataManagerBrowsesFiltersFindsAndLoads) {
    Fill(300);
    DataManagerWindow form(db, *main, nullptr, &boxes);
    form.show();
    EXPECT_EQ(form.RowCount(), 300);
    ASSERT_TRUE(form.CurrentRow());
    EXPECT_EQ(form.IdEdit()->text(), "M0");
    EXPECT_GT(form.Preview()->PointCount(), 1000);
    form.Grid()->grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/data-manager-grid.png"));
    form.grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/data-manager.png"));

    // The preview's axis: three times the larger extreme of the row's samples.
    auto record = MakeMeasurement(17);
    double extreme = 0;
    for (int i = 0; i < record->SampleCount; ++i) extreme = std::max(extreme, std::fabs(record->ProfileSamples[i]));
    EXPECT_DOUBLE_EQ(form.Preview()->AxisLimit(), 3 * extreme);

    // The pickers start at today 00:00:00 .. 23:59:59: only today's rows.
    form.FilterBox()->setChecked(true);
    EXPECT_EQ(form.RowCount(), 30);
    form.FindField()->setCurrentIndex(1);
    form.FindText()->setText("ab");
    form.Find();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("|").toStdString();
    EXPECT_EQ(form.IdEdit()->text(), "M10");  // the first of today's rows with workpiece AB...
    form.FindText()->setText("zzz");
    form.Find();
    EXPECT_EQ(boxes.shown, QStringList{"Not find the record,please input it again!"});
    boxes.shown.clear();

    // Editing an ID into one another row has is refused and undone.
    form.IdEdit()->setText("M20");
    emit form.IdEdit()->editingFinished();
    EXPECT_EQ(boxes.shown, QStringList{"The ID is repeat,please rename it!"});
    EXPECT_EQ(form.IdEdit()->text(), "M10");
    boxes.shown.clear();
    form.RemarkEdit()->setPlainText("checked");
    form.PostEdit();
    EXPECT_EQ(db.RowById("M10")->other, "checked");

    // All Clear with the filter on: today's rows only.
    boxes.answers = {true};
    form.AllClear();
    EXPECT_EQ(boxes.shown, QStringList{"This deletes every record shown. Delete them?"});
    EXPECT_EQ(form.RowCount(), 0);
    form.FilterBox()->setChecked(false);
    EXPECT_EQ(form.RowCount(), 270);

    // Load Data fills the main window's record and closes the window.
    QSignalSpy loaded(&form, &DataManagerWindow::measurementLoaded);
    form.Move(3);
    EXPECT_EQ(form.IdEdit()->text(), "M299");
    form.LoadData();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(main->StoredId, "M299");
    EXPECT_EQ(main->DataValid, 1);
    EXPECT_FALSE(form.isVisible());
}

// Each row judged by its own values against its own tolerance; the filter by
// verdict; the statistics of a selection in the order measured (not the
// order stored), worked by hand.
TEST_F(DatabaseWindows, DataManagerJudgesRowsFiltersThemAndSummarisesASelection) {
    struct Stored {
        const char* id;
        double ra;
        const char* tolerance;
        int minute;  // measured at 10:MM
        int unitSystem;
        const char* verdict;
    };
    const Stored rows[] = {
        {"S1", 0.5, "Ra 0.8", 2, 0, "pass"},      // 0.5 < 0.7 x 0.8
        {"S2", 0.7, "Ra 0.8", 1, 0, "more"},      // measured first
        {"S3", 0.9, "Ra 0.8", 3, 0, "more"},      // beyond, but one value of the 16 % rule
        {"S4", 0.6, "Ra max 0.5", 4, 0, "fail"},
        {"S5", 0.6, "", 5, 0, ""},
        {"S6", 50.0, "Ra 0.8", 6, 1, "more"},     // beyond, in microinches
    };
    Yes yes;
    for (const Stored& r : rows) {
        auto m = MakeMeasurement(31, {2026, 5, 4, 10, r.minute, 0});
        m->KX160Set.Find(ParameterKind::Ra)->value = r.ra;
        m->UnitSystem = static_cast<uint8_t>(r.unitSystem);
        db.StoreMeasurement(*m, {r.id, "shaft", "Kai", "", r.tolerance}, yes);
    }
    DataManagerWindow form(db, *main, nullptr, &boxes);
    form.show();
    ASSERT_EQ(form.RowCount(), 6);
    QAbstractItemModel* grid = form.Grid()->model();
    EXPECT_EQ(grid->headerData(form.VerdictColumn(), Qt::Horizontal).toString(), "Verdict");
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(rows[r].id);
        EXPECT_EQ(grid->data(grid->index(r, 1)).toString(), rows[r].id);
        EXPECT_EQ(grid->data(grid->index(r, form.VerdictColumn())).toString(), rows[r].verdict);
    }

    // The filter by verdict, beside the date filter.
    const struct {
        const char* filter;
        QStringList ids;
    } filters[] = {{"fail", {"S4"}}, {"more", {"S2", "S3", "S6"}}, {"pass", {"S1"}}, {"no tolerance", {"S5"}},
                   {"All", {"S1", "S2", "S3", "S4", "S5", "S6"}}};
    for (const auto& f : filters) {
        SCOPED_TRACE(f.filter);
        form.VerdictFilter()->setCurrentText(f.filter);
        QStringList ids;
        for (int r = 0; r < form.RowCount(); ++r) ids << grid->data(grid->index(r, 1)).toString();
        EXPECT_EQ(ids, f.ids);
        EXPECT_TRUE(f.ids.contains(form.IdEdit()->text())) << form.IdEdit()->text().toStdString();
    }

    // S1, S2, S3 and S6: measured in the order S2, S1, S3, so v1 = 0.7 is no
    // shortcut and one of three values beyond asks for six: 3 more. S6 is in
    // microinches and is left out.
    const auto select = [&](std::initializer_list<int> chosen) {
        QItemSelection selection;
        for (int r : chosen) selection.select(grid->index(r, 1), grid->index(r, 1));
        form.Grid()->selectionModel()->select(selection,
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        form.UpdateStatistics();
    };
    select({0, 1, 2, 5});
    EXPECT_EQ(form.SelectionNote()->text().toStdString(),
              "4 rows selected. Tolerance Ra 0.8, the one stored with the rows. 1 row is left out: measured in "
              "English units, unlike the first row.");
    EXPECT_TRUE(form.PartVerdictLabel()->text().contains("Part: more (measure 3 more)"))
        << form.PartVerdictLabel()->text().toStdString();
    QTableWidget* table = form.StatisticsTable();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), "Ra");
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) cells << table->item(0, c)->text();
    // mean 0.7, s = sqrt((0.04 + 0 + 0.04) / 2) = 0.2, Cpk = Cpu = (0.8 - 0.7) / 0.6
    EXPECT_EQ(cells, QStringList({"3", "0.7000", "0.2000", "0.5000", "0.9000", "-", "0.1667"}));
    const ParameterSummary& shown = form.IndividualsChart()->Shown();
    EXPECT_EQ(shown.values, std::vector<double>({0.7, 0.5, 0.9}));
    // Moving ranges 0.2 and 0.4: mean 0.3; limits 0.7 +- 3 x 0.3 / 1.128.
    EXPECT_NEAR(shown.limits.Upper, 0.7 + 0.9 / 1.128, 1e-12);
    EXPECT_NEAR(shown.limits.Lower, 0.7 - 0.9 / 1.128, 1e-12);
    EXPECT_DOUBLE_EQ(shown.upper, 0.8);
    EXPECT_TRUE(std::isnan(shown.lower));
    EXPECT_EQ(form.HistogramChart()->Shown().values, shown.values);

    // Rows with different tolerances: the first row's is used, and said.
    select({0, 1, 3});
    EXPECT_EQ(form.SelectionNote()->text().toStdString(),
              "3 rows selected. The rows have 2 different tolerances; the first row's, Ra 0.8, is used "
              "for all.");
    EXPECT_EQ(form.IndividualsChart()->Shown().values, std::vector<double>({0.7, 0.5, 0.6}));
    select({4});
    EXPECT_EQ(form.SelectionNote()->text().toStdString(), "1 row selected. The rows have no tolerance.");
    EXPECT_EQ(table->rowCount(), 0);

    // The histogram's bins: the top edge belongs to the last one.
    EXPECT_EQ(HistogramOf({0, 1, 2, 3, 4}, {0, 4}, 2).counts, std::vector<int>({2, 3}));

    // A screenshot of a longer series: 40 rows drifting upwards.
    for (int i = 0; i < 40; ++i) {
        auto m = MakeMeasurement(31, {2026, 5, 5, 8, i, 0});
        m->KX160Set.Find(ParameterKind::Ra)->value = 0.55 + 0.004 * i + 0.05 * std::sin(i * 1.7);
        db.StoreMeasurement(*m, {"D" + std::to_string(i), "shaft", "Kai", "", "Ra 0.8; L Ra 0.4"}, yes);
    }
    form.Requery();
    form.SelectAllShown();
    EXPECT_EQ(form.Summary().rows, 46);
    QItemSelection drift(grid->index(6, 1), grid->index(45, 1));
    form.Grid()->selectionModel()->select(drift, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.UpdateStatistics();
    form.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(form.Summary().used, 40);
    form.grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/data-manager-statistics.png"));
}

TEST_F(DatabaseWindows, ADateChangedWhileFilterIsTickedAppliesAtOnce) {
    Fill(30);
    DataManagerWindow form(db, *main, nullptr, &boxes);
    form.show();
    form.FilterBox()->setChecked(true);
    EXPECT_EQ(form.RowCount(), 3);  // today's
    form.FromPicker()->setDateTime(form.FromPicker()->dateTime().addDays(-500));
    EXPECT_EQ(form.RowCount(), 30);
    form.FromPicker()->setDateTime(form.FromPicker()->dateTime().addDays(500));
    EXPECT_EQ(form.RowCount(), 3);
    form.ToPicker()->setDateTime(form.FromPicker()->dateTime().addSecs(-1));
    EXPECT_EQ(form.RowCount(), 0);
}

// Another seat changes the row the data manager shows; the edit or delete
// made from the window then asks, and each answer does what it says.
TEST_F(DatabaseWindows, AnEditOfARowChangedElsewhereAsksReloadOverwriteOrCancel) {
    Fill(1);
    MeasurementDatabase otherSeat;
    otherSeat.Open(db.Settings());
    const QString question =
        "The row was changed from another seat after it was shown here.\nReload shows it as it is now; %1 puts "
        "your change over the other one; Cancel leaves the row as it is and keeps your change here. [Reload/%1/Cancel]";
    struct Case {
        const char* name;
        int choice;
        const char* storedRemark;  // what the row holds afterwards
        const char* boxRemark;     // what the window shows afterwards
    };
    const Case cases[] = {
        {"reload", 0, "theirs", "theirs"},
        {"overwrite", 1, "mine", "mine"},
        {"cancel", 2, "theirs", "mine"},
        {"box closed", -1, "theirs", "mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        otherSeat.UpdateTexts(db.RowById("M0")->autoId, {"M0", "shaft", "Kai", "before"});
        DataManagerWindow form(db, *main, nullptr, &boxes);
        form.show();
        ASSERT_EQ(form.IdEdit()->text(), "M0");
        otherSeat.UpdateTexts(db.RowById("M0")->autoId, {"M0", "shaft", "Kai", "theirs"});
        form.RemarkEdit()->setPlainText("mine");
        boxes.shown.clear();
        boxes.choices = {c.choice};
        form.PostEdit();
        EXPECT_EQ(boxes.shown, QStringList{question.arg("Overwrite")});
        EXPECT_EQ(db.RowById("M0")->other, c.storedRemark);
        EXPECT_EQ(form.RemarkEdit()->toPlainText(), c.boxRemark);
    }

    // Delete: the same question; Cancel keeps the row, Delete removes it.
    DataManagerWindow form(db, *main, nullptr, &boxes);
    form.show();
    otherSeat.UpdateTexts(db.RowById("M0")->autoId, {"M0", "shaft", "Kai", "again"});
    boxes.shown.clear();
    boxes.answers = {true, true};
    boxes.choices = {2, 1};
    form.DeleteCurrent();
    EXPECT_EQ(boxes.shown, (QStringList{"Delete record?", question.arg("Delete")}));
    EXPECT_TRUE(db.IdExists("M0"));
    form.DeleteCurrent();
    EXPECT_FALSE(db.IdExists("M0"));
}

TEST_F(DatabaseWindows, InputDialogChecksProposesAndStores) {
    auto m = MakeMeasurement(23);
    InputInformationDialog dialog(db, *m, nullptr, &boxes);
    dialog.show();
    dialog.Accept();
    EXPECT_EQ(boxes.shown, QStringList{"Please input an ID!"});
    dialog.ProposeId();
    EXPECT_EQ(dialog.IdEdit()->text(), "id0");  // an empty table
    boxes.shown.clear();
    dialog.Accept();
    EXPECT_EQ(boxes.shown, QStringList{"Please input a workpiece name!"});
    dialog.WorkNameEdit()->setText("crank");
    dialog.OperatorEdit()->setText("Ada");
    dialog.RemarkEdit()->setPlainText("first of the day");
    dialog.grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/input-information.png"));

    boxes.shown.clear();
    boxes.answers = {false};
    dialog.Accept();  // declined: nothing stored, the dialog stays
    EXPECT_EQ(boxes.shown, QStringList{"Add the measurement as a new record?"});
    EXPECT_EQ(dialog.Stored(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(db.IdExists("id0"));
    // Another seat stores under the proposed ID first: the proposal was
    // generated, so it becomes the next free ID, without the modify question.
    Yes yes;
    MeasurementDatabase otherSeat;
    otherSeat.Open(db.Settings());
    otherSeat.StoreMeasurement(*MakeMeasurement(24), {"id0", "other", "Kai", ""}, yes);
    boxes.shown.clear();
    boxes.answers = {true};
    dialog.Accept();
    EXPECT_EQ(boxes.shown, QStringList{"Add the measurement as a new record?"});
    EXPECT_EQ(dialog.Stored(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.IdEdit()->text(), "id1");
    EXPECT_EQ(db.RowById("id1")->workName, "crank");
    EXPECT_EQ(db.RowById("id0")->workName, "other");
    otherSeat.DeleteById("id0");
    db.UpdateTexts(db.RowById("id1")->autoId, {"id0", "crank", "Ada", "first of the day"});

    // Opened again for a measurement loaded from that row: its texts.
    m->StoredId = "id0";
    InputInformationDialog again(db, *m, nullptr, &boxes);
    again.Prefill(true);
    EXPECT_EQ(again.IdEdit()->text(), "id0");
    EXPECT_EQ(again.WorkNameEdit()->text(), "crank");
    EXPECT_EQ(again.OperatorEdit()->text(), "Ada");
    m->StoredId = "gone";
    again.Prefill(true);
    EXPECT_EQ(again.IdEdit()->text(), "");
    EXPECT_EQ(again.WorkNameEdit()->text(), "crank");  // kept
    EXPECT_EQ(again.OperatorEdit()->text(), "");
}

// The tolerance box: given by the main window, else proposed from the work
// name's stored tolerance; one that cannot be read is refused before any
// question, naming the item.
TEST_F(DatabaseWindows, InputDialogStoresTheToleranceAndProposesTheWorkNames) {
    Yes yes;
    auto m = MakeMeasurement(23);
    db.StoreMeasurement(*m, {"P1", "crank", "Ada", "", "Rz max 6.3"}, yes);
    InputInformationDialog dialog(db, *m, nullptr, &boxes);
    QLineEdit* tolerance = dialog.findChild<QLineEdit*>("toleranceEdit");
    ASSERT_EQ(tolerance, dialog.ToleranceEdit());
    dialog.IdEdit()->setText("P2");
    dialog.OperatorEdit()->setText("Ada");
    dialog.WorkNameEdit()->setText("crank");
    emit dialog.WorkNameEdit()->editingFinished();
    EXPECT_EQ(tolerance->text(), "Rz max 6.3");
    dialog.SetTolerance("Ra 0.8; Rx 3");
    emit dialog.WorkNameEdit()->editingFinished();  // a tolerance given stays
    dialog.Accept();
    EXPECT_EQ(boxes.shown, QStringList{"The tolerance cannot be read: item 2 \"Rx 3\": Rx is not a parameter (one of "
                                       "Ra, Rq, Rz, Rt, Rp, Rv, RS, Rsm, Rsk, R3z, R3y, RzJIS, Rku, Rpc, Rk, Rpk, "
                                       "Rvk, mr1, mr2)"});
    EXPECT_FALSE(db.IdExists("P2"));
    boxes.shown.clear();
    boxes.answers = {true};
    dialog.SetTolerance("L Ra 0.1");
    dialog.Accept();
    EXPECT_EQ(dialog.Stored(), 1);
    EXPECT_EQ(db.RowById("P2")->tolerance, "L Ra 0.1");
    EXPECT_EQ(db.WorkpieceTolerance("crank"), "L Ra 0.1");
}

TEST_F(DatabaseWindows, ParameterOutputWritesTheChosenRangeAndOpensIt) {
    Fill(5);
    ParameterOutputDialog form(db, nullptr, &boxes);
    QStringList opened;
    form.openFile = [&](const QString& path) { opened << path; };
    form.show();
    ASSERT_EQ(form.FirstList()->count(), 5);
    EXPECT_EQ(form.FirstList()->itemText(4), "M4");
    form.grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/parameter-output.png"));
    const QString path = QString::fromStdString((scratch.path / "out.xlsx").string());
    form.FirstList()->setCurrentText("M1");
    form.EndList()->setCurrentText("nothing");
    EXPECT_FALSE(form.Output(path));
    EXPECT_EQ(boxes.shown, QStringList{"The end ID erro! please input it again!"});
    form.EndList()->setCurrentText("m3");
    EXPECT_TRUE(form.Output(path));
    EXPECT_EQ(form.Progress()->value(), 3);
    EXPECT_EQ(form.Progress()->maximum(), 3);
    EXPECT_EQ(opened, QStringList{path});
}

}  // namespace
}  // namespace rugolens::testing

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
