// The book, its pages and items and the report window on the offscreen
// platform, with real files in a scratch data directory and real PDF readers
// (poppler's pdftotext, pdfimages and pdftoppm) on the exported book.
#include "files/MeasurementFile.h"
#include "report/ReportWindow.h"
#include "report/ReportBook.h"
#include "report/ReportFiles.h"
#include "tests/charts/SyntheticMeasurement.h"
#include "tests/report/InkCompare.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace rugolens::report {
namespace {

namespace fs = std::filesystem;

// Reads in binary so the CRLF line ends the style file writes reach the checks unchanged.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A data directory with the shipped paper/ folder, fresh for every test.
class ReportWindow : public ::testing::Test {
protected:
    // The directory name joins the process id and the test name, so parallel runs and separate
    // tests never share files. Leftovers from an earlier run are removed before the data is copied
    // in.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("report-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(fs::path(RUGOLENS_SOURCE_DIR) / "data", dir_, fs::copy_options::recursive);
        record_ = testing::MakeSyntheticMeasurement();
        // This Ra value is what the parameter table and the exported PDF are checked for later.
        record_->KX160Set.Find(ParameterKind::Ra)->value = 0.512;
        record_->MeasuredAt = 45418.25;  // 2024-05-06 06:00
        form_ = std::make_unique<TForm4>(dir_);
        form_->Source().Record = record_.get();
        form_->Source().Row = {"Li Wei", "Shaft 7", "2024-05-06"};
        // Errors and questions are collected instead of shown. Every question is answered yes, so
        // deletions go ahead without a dialog.
        form_->ErrorHook = [this](const QString& text) { errors_ << text; };
        form_->AskHook = [this](const QString& q) {
            questions_ << q;
            return true;
        };
        // The page geometry checked in the first test depends on this window size.
        form_->resize(1000, 750);
    }
    void TearDown() override {
        // The window goes first and its deferred deletions are flushed, so no widget outlives the
        // directory it reads from.
        form_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fs::remove_all(dir_);
    }
    TBookCanvas& Book() { return *form_->BookView; }
    fs::path dir_;
    std::unique_ptr<TMeasurementRecord> record_;
    std::unique_ptr<TForm4> form_;
    QStringList errors_, questions_;
};

TEST_F(ReportWindow, PagesAreAddedStackedAndNumbered) {
    TBookCanvas& book = Book();
    ASSERT_EQ(book.PageCount, 1);  // the window starts with one portrait page
    TpageCanvas* first = book.PageAt(0);
    // The first page starts 50 px below the top at the 100 % size of 392 × 554.
    EXPECT_EQ(first->geometry(), QRect(294, 50, 392, 554));
    form_->addnewpageExecute();
    // A new page stacks under the previous one with a 50 px gap: 50 + 554 + 50 = 654.
    EXPECT_EQ(book.PageAt(1)->geometry().top(), 50 + 554 + 50);
    EXPECT_EQ(form_->CurrentPage, book.PageAt(1));

    // deleting page 1 of two and adding a page gives numbers 2 and 2
    form_->SelectControl(first);
    form_->deletepaperExecute();
    EXPECT_EQ(questions_.value(0), "Are you sure to delete the 1 page?");
    EXPECT_EQ(form_->CurrentPage, nullptr);
    form_->addnewpageExecute();
    ASSERT_EQ(book.PageCount, 2);
    EXPECT_EQ(book.PageAt(0)->PageNumber, 2);
    EXPECT_EQ(book.PageAt(1)->PageNumber, 2);
    // the first page keeps its top; the pages after it stack under it
    EXPECT_EQ(book.PageAt(0)->y(), 654);
    EXPECT_EQ(book.PageAt(1)->y(), 654 + 554 + 50);

    form_->SelectControl(book.PageAt(1));
    form_->deletepaperExecute();
    EXPECT_EQ(questions_.value(1), "Are you sure to delete the 2 page?");

    // the button captioned "zoom in" enlarges the pages by a quarter and their
    // items with them; "zoom out" gives back the same page
    TReportItem* item = book.CreateItem(kProfileChart);
    book.PageAt(0)->InsertItem(item);
    item->SetBounds({20, 30, 200, 100});
    // Finds a toolbar action by its caption and returns null when none matches, so the ASSERT
    // below catches a renamed button.
    auto button = [this](const QString& caption) {
        for (QAction* a : form_->ToolBar1->actions())
            if (a->text() == caption) return a;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(button("zoom in"), nullptr);
    button("zoom in")->trigger();
    // A quarter more: 392 × 1.25 = 490 and 554 × 1.25 = 692.5, shown as 692. The item's 20, 30,
    // 200, 100 become 25, 37.5 → 37, 250 and 125.
    EXPECT_EQ(book.PageAt(0)->size(), QSize(490, 692));
    EXPECT_EQ(item->Bounds(), (TRect{25, 37, 250, 125}));
    form_->addnewpageExecute();  // a page added now has the zoom of the others
    EXPECT_EQ(book.PageAt(1)->size(), QSize(490, 692));
    button("zoom out")->trigger();
    EXPECT_EQ(book.PageAt(0)->size(), QSize(392, 554));
    EXPECT_EQ(book.PageAt(1)->size(), QSize(392, 554));
    EXPECT_EQ(item->Bounds(), (TRect{20, 30, 200, 100}));
    button("zoom out")->trigger();
    // A second zoom out goes below 100 %: 392 / 1.25 = 313.6 → 313 and 554 / 1.25 = 443.2 → 443.
    EXPECT_EQ(book.PageAt(0)->size(), QSize(313, 443));
    // a style saved at another zoom measures its items on the page at 100 %
    EXPECT_EQ(book.CurrentStyle(kPortraitKind).Items.at(0), (TStyleItem{kProfileChart, 0, 20, 30, 200, 100}));
}

TEST_F(ReportWindow, ItemsOfEveryKind) {
    TBookCanvas& book = Book();
    // Indexed by item kind. Entry 0 is empty because kind 0 makes no item, as the check after the
    // loop shows.
    const char* classes[] = {"", "TChart2", "TChart2", "TChart2", "TChart2", "TMemo2", "TTextMemo",
                             "TEditImage", "TChart2", "TChart2", "TMemo2", "TChart2", "TMemo2", "TMemo2"};
    for (int kind = 1; kind <= 13; ++kind) {
        TReportItem* item = book.CreateItem(kind);
        ASSERT_NE(item, nullptr) << kind;
        EXPECT_STREQ(item->Widget()->metaObject()->className(), (std::string("rugolens::report::") + classes[kind]).c_str());
        EXPECT_EQ(item->ClassId, kind);
        if (auto* chart = qobject_cast<TChart2*>(item->Widget())) {
            ASSERT_EQ(chart->SeriesCount(), 8);
            int shown = 0;
            for (int i = 0; i < 8; ++i) shown += chart->Series(i).Visible;
            // Kind 3 shows two series and kind 11 three; every other chart kind shows one of its
            // eight.
            EXPECT_EQ(shown, kind == 3 ? 2 : kind == 11 ? 3 : 1) << kind;
            // Kinds 4, 8 and 9 have a fixed, inverted left axis. Kind 11 is inverted too but keeps
            // automatic limits.
            const bool percent = kind == 4 || kind == 8 || kind == 9;
            EXPECT_EQ(chart->Model().Axis(TAxisId::Left).Inverted, percent || kind == 11) << kind;
            EXPECT_EQ(chart->Model().Axis(TAxisId::Left).Automatic, !percent) << kind;
        }
        // The item was never put on a page, so the test frees its widget itself.
        delete item->Widget();
    }
    EXPECT_EQ(book.CreateItem(0), nullptr);
    EXPECT_EQ(book.CreateItem(14), nullptr);

    // the measurement's points, scaled by the factors; none without a measurement
    form_->Source().XFactor = 10;
    form_->Source().YFactor = 2;
    auto* chart = qobject_cast<TChart2*>(book.CreateItem(kProfileAndRoughnessChart)->Widget());
    EXPECT_EQ(chart->Series(TChart2::Profile).Count(), record_->TotalPointCount());
    EXPECT_EQ(chart->Series(TChart2::Roughness).Count(), record_->EvaluationCount);
    // Each point is scaled by the source factors: x of point 3 is 10 × 3 × spacing and y is 2 ×
    // its profile value.
    EXPECT_DOUBLE_EQ(chart->Series(TChart2::Profile).X(3), 10 * 3 * record_->SampleSpacing());
    EXPECT_DOUBLE_EQ(chart->Series(TChart2::Profile).Y(3), 2 * record_->PrimaryProfile[3]);
    EXPECT_EQ(chart->Series(TChart2::Mr).Count(), 100);
    EXPECT_EQ(chart->Series(TChart2::InteriorLimit).Count(), 4);
    delete chart;
    // With the measurement marked invalid, a newly made chart gets no points.
    record_->DataValid = 0;
    chart = qobject_cast<TChart2*>(book.CreateItem(kMrChart)->Widget());
    EXPECT_EQ(chart->Series(TChart2::Mr).Count(), 0);
    delete chart;

    // the parameter table: the tester's 21 values two to a row, laid out anew when resized
    auto* table = qobject_cast<TMemo2*>(book.CreateItem(kParameterTable)->Widget());
    EXPECT_TRUE(table->toPlainText().startsWith("Ra     =   0.512")) << table->toPlainText().toStdString();
    EXPECT_TRUE(table->isReadOnly());
    ASSERT_EQ(table->Entries.size(), 1u);
    table->Entries = {"a", "b", "c"};
    // At 300 px wide the table fits two entries to a row. Each entry is padded with 24 blanks and
    // a third entry starts a new line.
    table->resize(300, 80);
    table->AutoLayoutIfResized();
    EXPECT_EQ(table->toPlainText(), QString("a" + QString(24, ' ') + "b" + QString(24, ' ') + "\nc" + QString(24, ' ')));
    delete table;

    // side files that cannot be read: the error is said and nothing is made
    fs::remove(dir_ / "paper" / "1.bat");
    fs::remove(dir_ / "paper" / "picture.bmp");
    EXPECT_EQ(book.CreateItem(kFreeText), nullptr);
    EXPECT_EQ(book.CreateItem(kPicture), nullptr);
    ASSERT_EQ(errors_.size(), 2);
    EXPECT_TRUE(errors_[0].contains("1.bat")) << errors_[0].toStdString();
    EXPECT_TRUE(errors_[1].contains("picture.bmp")) << errors_[1].toStdString();
}

TEST_F(ReportWindow, StyleRoundTripWithSideFilesInPaper) {
    TBookCanvas& book = Book();
    // As the checks below show, this leaves a second page and sets the book to landscape, so the
    // picture can go on page index 1.
    form_->widthpaperExecute();
    form_->SelectControl(book.PageAt(0));
    TReportItem* text = form_->AddTextAt({100, 100});
    ASSERT_NE(text, nullptr);
    qobject_cast<TTextMemo*>(text->Widget())->setPlainText("first line\nsecond ±");
    // Each tuple gives an item kind, the index of the page it goes on, and its bounds.
    for (auto [kind, page, r] : {std::tuple{kProfileChart, 0, TRect{10, 20, 300, 150}},
                                 std::tuple{kParameterTable, 0, TRect{10, 180, 300, 100}},
                                 std::tuple{kPicture, 1, TRect{5, 6, 70, 80}}}) {
        TReportItem* item = book.CreateItem(kind);
        book.PageAt(page)->InsertItem(item);
        item->SetBounds(r);
    }
    const TStyle before = book.CurrentStyle(form_->BookPageKind);
    const fs::path style = dir_ / "mine.ini";
    ASSERT_TRUE(form_->SaveStyleFile(style));
    const std::string saved = ReadText(style);
    EXPECT_NE(saved.find("PageNum=2"), std::string::npos);
    EXPECT_NE(saved.find("ComponentNum=4"), std::string::npos);
    // The picture is the fourth item made, class id 7 on page index 1, and the lines are
    // CRLF-terminated.
    EXPECT_NE(saved.find("[Comp4]\r\nclassname=TEditImage\r\nclassid=7\r\npagenum=1"), std::string::npos) << saved;
    // the free text is saved where it is loaded from, not in the current folder
    EXPECT_EQ(ReadText(dir_ / "paper" / "1.bat"), "first line\r\nsecond \xA1\xC0");
    EXPECT_FALSE(fs::exists(fs::current_path() / "1.bat"));

    book.ClearPages();
    // The cleared pages are deleted only when deferred deletions run, so they are flushed before
    // loading into the same book.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(form_->LoadStyleFile(style));
    // Page kind, items, positions and sizes all come back equal after the round trip.
    EXPECT_EQ(book.CurrentStyle(form_->BookPageKind), before);
    EXPECT_EQ(form_->BookPageKind, kLandscapeKind);
    auto* reloaded = qobject_cast<TTextMemo*>(book.PageAt(0)->Items()[0]->Widget());
    ASSERT_NE(reloaded, nullptr);
    // Only the ASCII start of the reloaded text is compared.
    EXPECT_TRUE(reloaded->toPlainText().startsWith("first line")) << reloaded->toPlainText().toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();

    // an empty book saves nothing
    book.ClearPages();
    // With no pages, the save reports failure and writes no file.
    EXPECT_FALSE(form_->SaveStyleFile(dir_ / "empty.ini"));
    EXPECT_FALSE(fs::exists(dir_ / "empty.ini"));
}

TEST_F(ReportWindow, DamagedStylesAreSaidAndLeaveAUsableBook) {
    TBookCanvas& book = Book();
    struct Case {
        const char* text;
        int pagesAfter;
        bool complains;
    } cases[] = {
        {"[Books]\r\nPageNum=100000000\r\n", 1, true},  // refused whole: the book stays as it was
        {"[Books]\r\nPageNum=2\r\nComponentNum=2\r\n[Comp1]\r\nclassid=3\r\n[Comp2]\r\nclassid=1\r\npagenum=7\r\n", 2, true},
        {"[Books]\r\nPageNum=1\r\nComponentNum=1\r\n[Comp1]\r\nclassid=2\r\nwidth=99999999", 1, true},
        {"\xff\xfe[\0B\0", 0, false},  // no Books section: an empty book
        {"", 0, false},
    };
    for (const Case& c : cases) {
        // Each case starts from exactly one page. Adding first guarantees a page even when the
        // previous case left an empty book.
        form_->addnewpageExecute();
        while (book.PageCount > 1) book.DeletePage(book.PageAt(0));
        errors_.clear();
        // Written in binary so the bytes reach the file without newline translation.
        std::ofstream(dir_ / "bad.ini", std::ios::binary) << c.text;
        form_->LoadStyleFile(dir_ / "bad.ini");
        EXPECT_EQ(book.PageCount, c.pagesAfter) << c.text;
        // A complaint is expected exactly for the damaged cases. Empty or unreadable files just
        // give an empty book.
        EXPECT_EQ(!errors_.isEmpty(), c.complains) << c.text;
        if (c.complains) {
            // The message names the file that failed to load.
            EXPECT_TRUE(errors_[0].contains("bad.ini")) << errors_[0].toStdString();
        }
    }
    // a missing default style loads as an empty book
    fs::remove(dir_ / "paper" / "StyleDefaultv.ini");
    // The check shows the portrait kind loads StyleDefaultv.ini, the file just removed.
    form_->BookPageKind = kPortraitKind;
    form_->defaultstyleExecute();
    EXPECT_EQ(book.PageCount, 0);
    // the shipped styles load completely
    fs::copy_file(fs::path(RUGOLENS_SOURCE_DIR) / "data" / "paper" / "StyleDefaultv.ini", dir_ / "paper" / "StyleDefaultv.ini");
    for (uint8_t kind : {kPortraitKind, kLandscapeKind}) {
        form_->BookPageKind = kind;
        errors_.clear();
        form_->defaultstyleExecute();
        // Each shipped style gives one page of its own kind holding five items, with no error.
        EXPECT_EQ(book.PageCount, 1);
        EXPECT_EQ(book.PageAt(0)->PageKind, kind);
        EXPECT_EQ(book.PageAt(0)->Items().size(), 5u);
        EXPECT_TRUE(errors_.isEmpty());
    }
}

TEST_F(ReportWindow, ItemsMoveAndSizeWithTheMouse) {
    form_->show();
    TBookCanvas& book = Book();
    TReportItem* item = book.CreateItem(kRoughnessChart);
    book.PageAt(0)->InsertItem(item);
    item->SetBounds({20, 30, 200, 100});
    QWidget* w = item->Widget();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    // Pressing on an item selects it before any drag.
    EXPECT_EQ(form_->SelectedItem, w);
    QTest::mouseMove(w, QPoint(130, 40));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(130, 40));
    // The drag moved by (+30, −10), so the origin goes from 20, 30 to 50, 20 and the size stays.
    EXPECT_EQ(item->Bounds(), (TRect{50, 20, 200, 100}));
    // the bottom-right corner sizes
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(199, 99));
    QTest::mouseMove(w, QPoint(219, 109));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(219, 109));
    EXPECT_EQ(item->Bounds(), (TRect{50, 20, 220, 110}));
    // with Shift held nothing moves
    QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 50));
    QTest::mouseMove(w, QPoint(150, 90));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 90));
    EXPECT_EQ(item->Bounds(), (TRect{50, 20, 220, 110}));

    // the item menu's delete frees the selected item
    ASSERT_EQ(form_->SelectedItem, w);
    form_->deleteimageExecute();
    // The deleted widget goes away only when deferred deletions are flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(book.PageAt(0)->Items().empty());
    EXPECT_EQ(form_->SelectedItem, nullptr);
}

TEST_F(ReportWindow, DesignerEditsUndoAndRedo) {
    form_->show();
    TBookCanvas& book = Book();
    TpageCanvas* page = book.PageAt(0);
    TReportItem* item = book.CreateItem(kRoughnessChart);
    page->InsertItem(item);
    item->SetBounds({20, 30, 200, 100});
    QWidget* w = item->Widget();
    EXPECT_FALSE(form_->undo->isEnabled());
    // Placing an item through the book's own calls records no undo step and does not count as a
    // change.
    EXPECT_FALSE(form_->LayoutChanged());
    // the edit menu holds both, with the usual keys
    EXPECT_EQ(form_->EditMenu->actions(), (QList<QAction*>{form_->undo, form_->redo}));
    EXPECT_EQ(form_->undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(form_->redo->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));

    // a move with the mouse, undone and redone
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mouseMove(w, QPoint(130, 40));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(130, 40));
    EXPECT_EQ(item->Bounds(), (TRect{50, 20, 200, 100}));
    EXPECT_TRUE(form_->LayoutChanged());
    form_->undo->trigger();
    EXPECT_EQ(item->Bounds(), (TRect{20, 30, 200, 100}));
    // Undoing back to the starting layout also clears the changed state.
    EXPECT_FALSE(form_->LayoutChanged());
    form_->redo->trigger();
    EXPECT_EQ(item->Bounds(), (TRect{50, 20, 200, 100}));

    // a delete comes back in its place and in its stacking order
    TReportItem* over = book.CreateItem(kProfileChart);
    page->InsertItem(over);
    // Being raised puts the widget last, so after undo it must be back at index 1, on top.
    form_->SelectControl(w);  // raises it over the other
    form_->deleteimageExecute();
    ASSERT_EQ(page->Items().size(), 1u);
    form_->undo->trigger();
    ASSERT_EQ(page->Items().size(), 2u);
    EXPECT_EQ(page->Items()[1]->Widget(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(item->Bounds(), (TRect{50, 20, 200, 100}));
    form_->redo->trigger();
    EXPECT_EQ(page->Items().size(), 1u);

    // "All delete" is one step
    form_->SelectControl(page);
    form_->AllDeleteExecute();
    EXPECT_TRUE(page->Items().empty());
    // The first undo brings back everything "All delete" removed, the one remaining item. The
    // second undoes the earlier single delete, giving two items.
    form_->undo->trigger();
    form_->undo->trigger();
    EXPECT_EQ(page->Items().size(), 2u);

    // a chart's settings from the edit dialog
    auto* chart = qobject_cast<TChart2*>(w);
    form_->SelectControl(chart);
    // editimageExecute blocks in the dialog. This zero-time timer fires inside it, types the title
    // and clicks suiButton1, which the checks show acts as Ok.
    QTimer::singleShot(0, form_->Form8, [this] {
        form_->Form8->TitleEdit->setText("Roughness");
        form_->Form8->suiButton1->click();
    });
    form_->editimageExecute();
    EXPECT_EQ(chart->Model().Appearance.Title, "Roughness");
    form_->undo->trigger();
    EXPECT_EQ(chart->Model().Appearance.Title, "");
    form_->redo->trigger();
    EXPECT_EQ(chart->Model().Appearance.Title, "Roughness");

    // the keys reach the actions from the window
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 2000));
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chart->Model().Appearance.Title, "");
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(chart->Model().Appearance.Title, "Roughness");
}

TEST_F(ReportWindow, ClosingAChangedLayoutAsksToSaveIt) {
    QStringList asked;
    // Captured by reference, so each change below alters what the close question returns.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    form_->CloseQuestionHook = [&](const QString& q) {
        asked << q;
        return answer;
    };
    // Returns a path without an extension. The saved style appears as kept.ini.
    form_->FileNameHook = [this](const QString&, const QString&, const QString&, bool) {
        return QString::fromStdString((dir_ / "kept").string());
    };
    form_->show();
    form_->defaultstyleExecute();
    // Loading a style is the unchanged baseline, so closing needs no question.
    EXPECT_TRUE(form_->close());  // nothing changed: no question
    EXPECT_TRUE(asked.isEmpty());

    auto change = [this] {
        // Closing hid the window, so it is shown again before each change.
        form_->show();
        form_->SelectControl(Book().PageAt(0)->Items()[0]->Widget());
        form_->deleteimageExecute();
    };
    change();
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(form_->close());
    EXPECT_EQ(asked.value(0), "The layout has changed. Save it as a style?");
    EXPECT_TRUE(form_->isVisible());

    answer = QMessageBox::Yes;  // saved as a style, then closed
    EXPECT_TRUE(form_->close());
    // The default style has five items and one was deleted, so four are saved.
    EXPECT_NE(ReadText(dir_ / "kept.ini").find("ComponentNum=4"), std::string::npos);

    change();
    answer = QMessageBox::No;  // closed without saving; not asked again
    EXPECT_TRUE(form_->close());
    // The second change deleted another item, yet the file still lists four, so "No" wrote
    // nothing.
    EXPECT_NE(ReadText(dir_ / "kept.ini").find("ComponentNum=4"), std::string::npos);
    form_->show();
    asked.clear();
    EXPECT_TRUE(form_->close());
    // After closing with "No", the layout counts as unchanged again.
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ReportWindow, ChartEditAndMagnifyDialogs) {
    TBookCanvas& book = Book();
    auto* chart = qobject_cast<TChart2*>(book.CreateItem(kMrChart)->Widget());
    book.PageAt(0)->InsertItem(chart);
    form_->SelectControl(chart);
    EditChartDialog& edit = *form_->Form8;
    // Points the dialog at the chart. ShowChart then copies the chart's settings into the
    // controls.
    edit.Chart = chart;
    edit.ShowChart();
    EXPECT_TRUE(edit.YInvert->isChecked());  // a percent-axes item
    EXPECT_FALSE(edit.Yauto->isChecked());
    EXPECT_TRUE(edit.TPVis->isChecked());
    EXPECT_FALSE(edit.ProfileVis->isChecked());
    EXPECT_EQ(edit.Ymax->text(), "100");

    // "Auto" greys the limits out; "Ok" keeps the axis automatic but stores the typed limits
    bool greyed = false;
    // Runs inside the dialog that editimageExecute opens.
    QTimer::singleShot(0, &edit, [&] {
        edit.Xauto->click();
        greyed = !edit.Xmin->isEnabled() && !edit.Xmax->isEnabled();
        edit.Xmin->setText("5");
        edit.Xmax->setText("50");
        edit.suiButton1->click();
    });
    form_->editimageExecute();
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(chart->Model().Axis(TAxisId::Bottom).Automatic);
    EXPECT_EQ(chart->Model().Axis(TAxisId::Bottom).Minimum, 5.0);
    EXPECT_EQ(chart->Model().Axis(TAxisId::Bottom).Maximum, 50.0);
    edit.TitleEdit->setText("Bearing ratio");
    edit.Ymin->setText("not a number");
    std::vector<QString> reported;
    edit.ReportError = [&](const QString& t) { reported.push_back(t); };
    // The invalid Ymin is reported once through ReportError, and the click returns false.
    EXPECT_FALSE(edit.suiButton1Click());
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(chart->Model().Appearance.Title, "");  // stopped before the title
    edit.Ymin->setText("0");
    EXPECT_TRUE(edit.suiButton1Click());
    EXPECT_EQ(chart->Model().Appearance.Title, "Bearing ratio");

    // the magnify factors, read however the dialog was closed
    EXPECT_EQ(MagnifyFactor("x1000"), 1000);
    EXPECT_EQ(MagnifyFactor(" x20 "), 20);
    // Blanks around the text are ignored, as " x20 " shows. The digits are read from the second
    // character, so "10" gives 0 and "xa" gives no value.
    EXPECT_EQ(MagnifyFactor("10"), 0);  // from the second character on
    EXPECT_FALSE(MagnifyFactor("xa").has_value());
    MagnifyDialog& magnify = *form_->magnifyfrm;
    EXPECT_EQ(magnify.suiComboBox1->itemText(magnify.suiComboBox1->count() - 1), "x10000");
    EXPECT_EQ(magnify.suiComboBox2->itemText(magnify.suiComboBox2->count() - 1), "x1000");
    magnify.suiComboBox1->setCurrentText("x50");
    magnify.suiComboBox2->setCurrentText("x10");
    // Even a rejected dialog applies its boxes: the first box sets the y factor (50) and the
    // second the x factor (10).
    QTimer::singleShot(0, &magnify, [&magnify] { magnify.reject(); });
    form_->magnifyExecute();
    EXPECT_EQ(form_->Source().XFactor, 10);
    EXPECT_EQ(form_->Source().YFactor, 50);
}

TEST_F(ReportWindow, PrintingSetsTheOrientationBeforeTheDialog) {
    form_->widthpaperExecute();
    // Any name will do, because the dialog hook below cancels before anything is printed.
    form_->PrinterChoiceHook = [](const QStringList&) { return QStringLiteral("any"); };
    QPageLayout::Orientation seen = QPageLayout::Portrait;
    QString title;
    form_->PrintDialogHook = [&](QPrinter& printer) {
        seen = printer.pageLayout().orientation();
        title = printer.docName();
        return false;  // cancelled: nothing printed
    };
    form_->printExecute();
    EXPECT_EQ(seen, QPageLayout::Landscape);
    EXPECT_EQ(title, "Surface Roughness Tester");
}

// Waits up to 60 s and returns standard output only. A tool that is missing or fails yields an
// empty string, so the checks on it fail.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

using inktest::UnmatchedInk;

TEST_F(ReportWindow, ExportedBookKeepsTextAsTextAndChartsAsPaths) {
    for (uint8_t kind : {kPortraitKind, kLandscapeKind}) {
        form_->BookPageKind = kind;
        form_->defaultstyleExecute();
        // The landscape book gets its second page from widthpaperExecute and the portrait book
        // from addnewpageExecute, so both have two pages.
        form_->BookPageKind == kLandscapeKind ? form_->widthpaperExecute() : form_->addnewpageExecute();
        const fs::path pdf = dir_ / (kind == kLandscapeKind ? "landscape" : "portrait");
        form_->FileNameHook = [&](const QString&, const QString&, const QString&, bool) {
            return QString::fromStdString(pdf.string());
        };
        form_->exportpdfExecute();
        // The export appends ".pdf" to the name the file hook returns.
        const fs::path file = pdf.string() + ".pdf";
        ASSERT_TRUE(fs::exists(file)) << errors_.join("; ").toStdString();
        // poppler gives the "fi" of the legend as a ligature
        const QString text = RunTool("pdftotext", {"-layout", QString::fromStdString(file.string()), "-"})
                                 .normalized(QString::NormalizationForm_KC);
        for (const char* expected : {"Operator: Li Wei", "Workpiece: Shaft 7", "Cutoff: 0.8mm", "Filter: GAUSS",
                                     "Ra", "0.512", "Rmax", "Profile curve"}) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " in\n" << text.toStdString();
        }
        EXPECT_EQ(text.count(QChar('\f')), 2);  // two pages
        const QString images = RunTool("pdfimages", {"-list", QString::fromStdString(file.string())});
        // No image rows means the charts are drawn as paths, not embedded pictures.
        EXPECT_EQ(images.split('\n', Qt::SkipEmptyParts).size(), 2) << images.toStdString();  // the header only

        // the first page as poppler draws it and as the book renders it offscreen
        const QString prefix = QString::fromStdString((dir_ / "page").string());
        RunTool("pdftoppm", {"-r", "100", "-f", "1", "-l", "1", "-singlefile", "-png", QString::fromStdString(file.string()), prefix});
        const QImage poppler(prefix + ".png");
        ASSERT_FALSE(poppler.isNull());
        QImage own(poppler.size(), QImage::Format_RGB32);
        // 100 dots per inch is 100 / 0.0254 ≈ 3937 dots per metre, the same resolution pdftoppm
        // renders with.
        own.setDotsPerMeterX(3937);  // 100 dpi
        own.setDotsPerMeterY(3937);
        own.fill(Qt::white);
        {
            QPainter painter(&own);
            // Draws the first page scaled to the full size of the image poppler produced.
            Book().PageAt(0)->RenderPage(painter, own.width(), own.height());
        }
        fs::create_directories(REPORT_SCREENSHOT_DIR);
        own.save(QString(REPORT_SCREENSHOT_DIR) + QString("/offscreen-page-%1.png").arg(kind));
        poppler.save(QString(REPORT_SCREENSHOT_DIR) + QString("/pdf-page-%1.png").arg(kind));
        // Within two pixels at 100 dpi nearly all ink matches. What differs is
        // mostly the parameter table: its line pitch is whole device pixels of
        // each target (24 px at 100 dpi, 151 px = 25.2 px at 600 dpi), so its
        // lower lines drift apart by up to a dozen pixels (a little over 3 % of
        // the ink on the landscape page with Arial's metric twin).
        const double near2 = std::max(UnmatchedInk(own, poppler, 2), UnmatchedInk(poppler, own, 2));
        const double near4 = std::max(UnmatchedInk(own, poppler, 4), UnmatchedInk(poppler, own, 4));
        std::cout << "page kind " << int(kind) << ": unmatched ink " << near2 * 100 << " % within 2 px, " << near4 * 100
                  << " % within 4 px\n";
        EXPECT_LT(near2, 0.06);
        EXPECT_LT(near4, 0.04);
    }
}

TEST_F(ReportWindow, CommandLineBookOfSeveralMeasurements) {
    // two measurement files through the same path as rugolens-cli report
    std::vector<fs::path> files;
    for (int i = 0; i < 2; ++i) {
        // The two files differ only in their filter, which each page must show.
        record_->Conditions.Filter = static_cast<uint8_t>(i);
        files.push_back(dir_ / ("m" + std::to_string(i) + ".SRT"));
        SaveMeasurementFile(*record_, files.back().string());
    }
    // Fields in order: style, measurement files, output PDF, data folder, and the operator row.
    TReportJob job{dir_ / "paper" / "StyleDefault.ini", files, dir_ / "out.pdf", dir_, {"Ann", "", ""}};
    std::ostringstream err;
    ASSERT_EQ(RunReportJob(job, err), 0) << err.str();
    const QString text = RunTool("pdftotext", {QString::fromStdString((dir_ / "out.pdf").string()), "-"});
    // One page per measurement file.
    EXPECT_EQ(text.count(QChar('\f')), 2);
    EXPECT_TRUE(text.contains("Filter: R-C"));
    EXPECT_TRUE(text.contains("Filter: PC-RC"));
    EXPECT_TRUE(text.contains("Operator: Ann"));
    EXPECT_TRUE(text.contains("Datatime: 2024-05-06"));

    // a damaged style or measurement: a message and exit code 6, no PDF
    std::ofstream(dir_ / "bad.ini") << "[Books]\nPageNum=1\nComponentNum=1\n[Comp1]\nclassid=40\n";
    job.Style = dir_ / "bad.ini";
    job.Out = dir_ / "bad.pdf";
    err.str("");
    EXPECT_EQ(RunReportJob(job, err), 6);
    EXPECT_NE(err.str().find("40 is no item kind"), std::string::npos) << err.str();
    job.Style = dir_ / "paper" / "StyleDefault.ini";
    // A two-byte file is too short to be a measurement and also gives exit code 6.
    std::ofstream(dir_ / "short.SRT") << "KX";
    job.Files = {dir_ / "short.SRT"};
    EXPECT_EQ(RunReportJob(job, err), 6);
    // Neither failed job left an output file.
    EXPECT_FALSE(fs::exists(dir_ / "bad.pdf"));
}

TEST_F(ReportWindow, CommandLineBookJudgesThePartAgainstATolerance) {
    // three measurements of one part, Ra 0.7, 0.9 and 1.0 μm
    std::vector<fs::path> files;
    // Only Ra changes between the three files, so the statistics below follow from 0.7, 0.9 and
    // 1.0.
    for (double ra : {0.7, 0.9, 1.0}) {
        record_->KX160Set.Find(ParameterKind::Ra)->value = ra;
        files.push_back(dir_ / ("ra" + std::to_string(files.size()) + ".SRT"));
        SaveMeasurementFile(*record_, files.back().string());
    }
    auto pdfText = [](const fs::path& pdf) {
        // words as pdftotext reads them, blanks folded
        return RunTool("pdftotext", {QString::fromStdString(pdf.string()), "-"}).simplified();
    };
    struct Case {
        const char* name;
        std::optional<std::string> tolerance;
        std::vector<QString> shown;
    };
    const Case cases[] = {
        // mean 0.8667, s 0.1528; Cp = 0.6 / 6s, Cpk the smaller of Cpu < 0 and Cpl
        {"fail by the max rule", "U Ra max 0.8; L Ra 0.2",
         {"Verdict: FAIL", "3 measurements", "U Ra max 0.8: fail", "L Ra 0.2: pass", "Ra (μm) n 3",
          "mean 0.8667 s 0.1528", "min 0.7000 max 1.0000", "Cp 0.6547 Cpk -0.1455"}},
        // two of the first three beyond: the next step is six values
        {"more by the 16 % rule", "Ra 0.8",
         {"Verdict: MORE", "measure 3 more", "Ra 0.8: more", "Cp - Cpk -0.1455"}},
        {"pass", "Rz 10", {"Verdict: PASS", "Rz 10: pass", "Rz (μm) n 3"}},
        {"no tolerance", std::nullopt, {"Verdict: -", "Statistics: -"}},
    };
    // Each case is run with both shipped styles and must show the same text.
    for (const char* style : {"StyleDefault.ini", "StyleDefaultv.ini"})
        for (const Case& c : cases) {
            // Labels any failure with the style and the case name.
            SCOPED_TRACE(std::string(style) + ": " + c.name);
            TReportJob job{dir_ / "paper" / style, files, dir_ / "part.pdf", dir_, {}};
            job.Tolerance = c.tolerance;
            std::ostringstream err;
            ASSERT_EQ(RunReportJob(job, err), 0) << err.str();
            const QString text = pdfText(job.Out);
            for (const QString& line : c.shown) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
            // the part's verdict on each measurement's page
            EXPECT_EQ(text.count("Verdict:"), 3);
            if (!c.tolerance) {
                EXPECT_FALSE(text.contains("PASS") || text.contains("FAIL") || text.contains("MORE"));
            }
        }

    // a tolerance that cannot be read: its message, exit code 2, no PDF
    TReportJob job{dir_ / "paper" / "StyleDefault.ini", files, dir_ / "none.pdf", dir_, {}};
    // Both an unknown item and an empty text are refused with exit code 2 before any PDF is
    // written.
    for (const char* bad : {"Ra 0.8; Rx 3", ""}) {
        job.Tolerance = bad;
        std::ostringstream err;
        EXPECT_EQ(RunReportJob(job, err), 2) << bad;
        EXPECT_NE(err.str().find("the tolerance cannot be read: item "), std::string::npos) << err.str();
        EXPECT_FALSE(fs::exists(job.Out));
    }
}

TEST_F(ReportWindow, Screenshots) {
    // the preview with a portrait and a landscape book, and the chart edit
    // dialog, for a look by eye
    fs::create_directories(REPORT_SCREENSHOT_DIR);
    form_->show();
    for (uint8_t kind : {kPortraitKind, kLandscapeKind}) {
        form_->BookPageKind = kind;
        form_->defaultstyleExecute();
        // Selecting an item on the portrait book shows its selection marks in that screenshot.
        if (kind == kPortraitKind) form_->SelectControl(Book().PageAt(0)->Items()[0]->Widget());
        QCoreApplication::processEvents();
        const QString name = kind == kPortraitKind ? "preview-portrait.png" : "preview-landscape.png";
        EXPECT_TRUE(form_->grab().save(QString(REPORT_SCREENSHOT_DIR) + "/" + name));
    }
    // The landscape style's second item is a chart, and it supplies the edit dialog's contents.
    auto* chart = qobject_cast<TChart2*>(Book().PageAt(0)->Items()[1]->Widget());
    ASSERT_NE(chart, nullptr);
    form_->Form8->Chart = chart;
    form_->Form8->ShowChart();
    form_->Form8->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form_->Form8->grab().save(QString(REPORT_SCREENSHOT_DIR) + "/edit-chart.png"));
    form_->Form8->hide();
}

}  // namespace
}  // namespace rugolens::report
