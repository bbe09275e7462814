// The data manager and the input-information dialog under the offscreen
// platform, on a real SQLite file. Screenshots go next to the test program.
#include "database/DataManager.h"
#include "database/InputInformation.h"
#include "database/MeasurementDatabase.h"
#include "database/ParameterOutput.h"
#include "database/WindowBoxes.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>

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
    TForm2 form(db, *main, nullptr, &boxes);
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
    QSignalSpy loaded(&form, &TForm2::measurementLoaded);
    form.Move(3);
    EXPECT_EQ(form.IdEdit()->text(), "M299");
    form.LoadData();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(main->StoredId, "M299");
    EXPECT_EQ(main->DataValid, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(DatabaseWindows, InputDialogChecksProposesAndStores) {
    auto m = MakeMeasurement(23);
    TForm7 dialog(db, *m, nullptr, &boxes);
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
    boxes.answers = {true};
    dialog.Accept();
    EXPECT_EQ(dialog.Stored(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(db.RowById("id0")->workName, "crank");

    // Opened again for a measurement loaded from that row: its texts.
    m->StoredId = "id0";
    TForm7 again(db, *m, nullptr, &boxes);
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

TEST_F(DatabaseWindows, ParameterOutputWritesTheChosenRangeAndOpensIt) {
    Fill(5);
    Texcelform form(db, nullptr, &boxes);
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
