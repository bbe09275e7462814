// The tolerance panel of the main window on the offscreen platform: the
// verdict over a part's measurements as the user sees it (text and colour),
// the values beyond a limit marked, the tolerance remembered per workpiece
// across a restart, and a tolerance that cannot be read.
#include "app/TolerancePanel.h"

#include "analysis/MeasurementRecord.h"
#include "app/ApplicationUi.h"
#include "app/MainWindow.h"
#include "tests/app/WindowParts.h"
#include "database/InputInformation.h"
#include "instrument/ComToKX150.h"
#include "platform/IniFile.h"
#include "platform/PosixSerialPort.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace rugolens::app {
namespace {

namespace fs = std::filesystem;

enum class Shade { None, Green, Red, Amber };

// What colour a person would call the verdict's background.
Shade ShadeOf(const QColor& c) {
    if (c.green() > 100 && c.green() > c.red() + 40 && c.green() > c.blue() + 40) return Shade::Green;
    if (c.red() > 150 && c.red() > c.green() + 80 && c.red() > c.blue() + 80) return Shade::Red;
    if (c.red() > 200 && c.green() > 140 && c.blue() < 90 && c.red() > c.green()) return Shade::Amber;
    return Shade::None;
}

// A measurement with these Ra and Rz values (μm), told apart by its time.
std::unique_ptr<TMeasurementRecord> Measurement(double ra, double rz, double at) {
    auto r = std::make_unique<TMeasurementRecord>();
    r->UnitSystem = 0;
    r->DataValid = 1;
    r->MeasuredAt = at;
    r->ISOSet.Find(ParameterKind::Ra)->value = ra;
    r->ISOSet.Find(ParameterKind::Rz)->value = rz;
    return r;
}

class TolerancePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rugolens-tolerance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir = fs::path(pattern) / "data dir";
        fs::create_directories(dataDir);
        values = std::make_unique<QWidget>();
        for (const char* name : {"AbValueInd_Ra", "AbValueInd_Rz"}) {
            auto* indicator = new QFrame(values.get());
            indicator->setObjectName(QString::fromLatin1(name));
            QPalette p = indicator->palette();
            p.setColor(QPalette::Window, QColor(16, 32, 48));
            indicator->setPalette(p);
        }
    }
    void TearDown() override {
        panel.reset();
        values.reset();
        std::error_code ec;
        fs::remove_all(dataDir.parent_path(), ec);
    }
    void Open() { panel = std::make_unique<TolerancePanel>(dataDir, values.get()); }
    // As the user does it: types into the field and leaves it with Enter.
    void Type(QLineEdit* field, const QString& text) {
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    void TypeWorkpiece(const QString& name) { Type(panel->Workpiece->lineEdit(), name); }
    QColor Background(const char* indicator) const {
        return values->findChild<QWidget*>(QString::fromLatin1(indicator))->palette().color(QPalette::Window);
    }
    bool Marked(const char* indicator) const { return Background(indicator) != QColor(16, 32, 48); }

    fs::path dataDir;
    std::unique_ptr<QWidget> values;
    std::unique_ptr<TolerancePanel> panel;
};

TEST_F(TolerancePanelTest, VerdictOfAPartInWordsAndColour) {
    struct Case {
        const char* name;
        const char* tolerance;
        std::vector<std::pair<double, double>> part;  // Ra, Rz of each measurement, in order
        QString verdict;
        Shade shade;
        bool raMarked, rzMarked;  // on the last measurement
    };
    const Case cases[] = {
        {"first value under 70 %", "Ra 0.8", {{0.5, 3}}, "Pass", Shade::Green, false, false},
        {"one value, not under 70 %", "Ra 0.8", {{0.7, 3}}, "More: measure 2 more", Shade::Amber, false, false},
        {"three, none beyond", "Ra 0.8", {{0.7, 3}, {0.75, 3}, {0.79, 3}}, "Pass", Shade::Green, false, false},
        {"two of three beyond", "Ra 0.8", {{0.7, 3}, {0.9, 3}, {1.0, 3}}, "More: measure 3 more", Shade::Amber, true,
         false},
        {"three beyond", "Ra 0.8", {{0.9, 3}, {0.85, 3}, {0.81, 3}}, "Fail", Shade::Red, true, false},
        {"max rule, one beyond then one under", "Ra max 0.8", {{0.81, 3}, {0.5, 3}}, "Fail", Shade::Red, false,
         false},
        {"lower limit beyond", "L Rz max 2", {{0.5, 1.5}}, "Fail", Shade::Red, false, true},
        {"two items, one needs more", "Ra max 0.8; Rz 4", {{0.5, 3.5}}, "More: measure 2 more", Shade::Amber,
         false, false},
        {"no measurement yet", "Ra 0.8", {}, "More: measure 1 more", Shade::Amber, false, false},
    };
    Open();
    TypeWorkpiece("Shaft 7");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(panel->Tolerance, QString::fromLatin1(c.tolerance));
        panel->NewPart->click();
        double at = 45000;
        for (const auto& [ra, rz] : c.part) panel->MeasurementShown(*Measurement(ra, rz, at++));
        EXPECT_EQ(panel->Verdict->text(), c.verdict);
        EXPECT_EQ(ShadeOf(panel->Verdict->palette().color(QPalette::Window)), c.shade);
        EXPECT_EQ(Marked("AbValueInd_Ra"), c.raMarked);
        EXPECT_EQ(Marked("AbValueInd_Rz"), c.rzMarked);
        EXPECT_TRUE(panel->Details->text().startsWith(QStringLiteral("Part: %1 measurement").arg(c.part.size())))
            << panel->Details->text().toStdString();
    }

    // the same measurement shown again (a unit change, the same file opened
    // twice) is one measurement of the part; New part starts over
    Type(panel->Tolerance, QStringLiteral("Ra 0.8"));
    panel->NewPart->click();
    const auto first = Measurement(0.9, 3, 45100);
    panel->MeasurementShown(*first);
    panel->MeasurementShown(*first);
    EXPECT_EQ(panel->PartSize(), 1);
    EXPECT_EQ(panel->Verdict->text(), "More: measure 2 more");
    EXPECT_TRUE(values->findChild<QWidget*>("AbValueInd_Ra")->toolTip().contains("Ra 0.8"));
    panel->NewPart->click();
    EXPECT_EQ(panel->PartSize(), 0);
    EXPECT_FALSE(Marked("AbValueInd_Ra"));
    // correcting the tolerance judges the same part again
    panel->MeasurementShown(*first);
    Type(panel->Tolerance, QStringLiteral("Ra 1.5"));
    EXPECT_EQ(panel->Verdict->text(), "Pass");
    EXPECT_FALSE(Marked("AbValueInd_Ra"));
}

TEST_F(TolerancePanelTest, ToleranceIsRememberedPerWorkpieceAcrossARestart) {
    // what the program keeps there already stays
    IniFile before(dataDir / "Recent.ini");
    before.WriteString("Recent", "File1", "/somewhere/a.SRT");
    ASSERT_TRUE(before.Save());

    Open();
    EXPECT_EQ(panel->Tolerance->text(), "");
    TypeWorkpiece("Shaft 7");
    Type(panel->Tolerance, "Ra 0.8");
    TypeWorkpiece("Gear 2");
    EXPECT_EQ(panel->Tolerance->text(), "");  // a workpiece without a tolerance yet
    Type(panel->Tolerance, "U Rz max 6.3; L Ra 0.2");
    panel.reset();

    Open();  // the window opened again: the last workpiece with its tolerance
    EXPECT_EQ(panel->WorkpieceName(), "Gear 2");
    EXPECT_EQ(panel->Tolerance->text(), "U Rz max 6.3; L Ra 0.2");
    EXPECT_EQ(panel->Verdict->text(), "More: measure 1 more");
    const int shaft = panel->Workpiece->findText("Shaft 7");
    ASSERT_GE(shaft, 0);
    panel->Workpiece->setCurrentIndex(shaft);
    emit panel->Workpiece->activated(shaft);  // chosen from the list
    EXPECT_EQ(panel->Tolerance->text(), "Ra 0.8");
    EXPECT_EQ(panel->ToleranceText(), "Ra 0.8");
    EXPECT_EQ(IniFile(dataDir / "Recent.ini").ReadString("Recent", "File1"), "/somewhere/a.SRT");
}

TEST_F(TolerancePanelTest, AToleranceThatCannotBeReadSaysWhyAndGivesNoVerdict) {
    Open();
    TypeWorkpiece("Shaft 7");
    Type(panel->Tolerance, "Ra 0.8");
    panel->MeasurementShown(*Measurement(0.95, 3, 45000));
    ASSERT_EQ(panel->Verdict->text(), "More: measure 2 more");
    ASSERT_TRUE(Marked("AbValueInd_Ra"));

    // the message comes as the text is typed, before the field is left
    panel->Tolerance->setFocus();
    QTest::keyClicks(panel->Tolerance, "; Rx 3");
    EXPECT_TRUE(panel->Details->text().contains("cannot be read: item 2 \"Rx 3\"")) << panel->Details->text().toStdString();
    EXPECT_EQ(panel->Verdict->text(), "");
    EXPECT_EQ(ShadeOf(panel->Verdict->palette().color(QPalette::Window)), Shade::None);
    EXPECT_FALSE(Marked("AbValueInd_Ra"));
    EXPECT_EQ(panel->ToleranceText(), "");
    EXPECT_FALSE(panel->Judgement().has_value());
    QTest::keyClick(panel->Tolerance, Qt::Key_Return);
    panel.reset();
    Open();  // the last tolerance that could be read is the one remembered
    EXPECT_EQ(panel->Tolerance->text(), "Ra 0.8");
}

TEST_F(TolerancePanelTest, MainWindowWithAFailingMeasurement) {
    PosixSerialPort serial(std::array<std::string, 8>{});
    TApplicationUi ui;
    ui.SetBoxHook([](BoxKind, const QString&) {});
    TComToKX150 kx(serial, ui);
    auto form = std::make_unique<MainWindow>(kx, ui, dataDir);
    auto* panel = form->findChild<TolerancePanel*>("TolerancePanel");
    ASSERT_NE(panel, nullptr);
    panel->ChooseWorkpiece("Shaft 7");
    panel->Tolerance->setText("Ra max 0.2; Rz 10");
    emit panel->Tolerance->textEdited(panel->Tolerance->text());
    form->fileNameHook = [](const QString&, const QString&, bool) { return QStringLiteral(RUGOLENS_FIXTURE_SRT); };
    Action(*form, "ImportDataFromFile")->trigger();
    ASSERT_EQ(kx.DataValid, 1);
    ASSERT_GT(kx.ISOSet.Find(ParameterKind::Ra)->value, 0.2);

    EXPECT_EQ(panel->Verdict->text(), "Fail");
    EXPECT_EQ(ShadeOf(panel->Verdict->palette().color(QPalette::Window)), Shade::Red);
    QWidget* ra = form->findChild<QWidget*>("AbValueInd_Ra");
    EXPECT_EQ(ShadeOf(ra->palette().color(QPalette::Window)), Shade::Red);
    EXPECT_TRUE(ra->toolTip().contains("Ra max 0.2"));
    EXPECT_EQ(form->findChild<QWidget*>("AbValueInd_Rz")->toolTip(), "");

    form->resize(1180, 760);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/tolerance-fail.png")));

    // The panel stays within the value column, whatever it says: no value is
    // cut off at the right.
    QWidget* column = form->findChild<QWidget*>("Panel3");
    auto fitsItsColumn = [&] {
        QCoreApplication::processEvents();
        return column->minimumSizeHint().width() <= column->parentWidget()->width();
    };
    EXPECT_TRUE(fitsItsColumn());
    panel->Tolerance->setText("Ra 0.8");  // 0.712: "More: measure 2 more"
    emit panel->Tolerance->textEdited(panel->Tolerance->text());
    ASSERT_TRUE(panel->Verdict->text().startsWith("More"));
    EXPECT_TRUE(fitsItsColumn());
    panel->ChooseWorkpiece("Drive shaft, second bearing seat, ground and polished");
    EXPECT_TRUE(fitsItsColumn());
    panel->ChooseWorkpiece("Shaft 7");
    panel->Tolerance->setText("Ra max 0.2; Rz 10");
    emit panel->Tolerance->textEdited(panel->Tolerance->text());

    // storing the measurement offers the workpiece's tolerance with it
    QString offered = QStringLiteral("(not asked)");
    QString offeredWork;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* input = qobject_cast<InputInformationDialog*>(QApplication::activeModalWidget())) {
            offered = input->ToleranceEdit()->text();
            offeredWork = input->WorkNameEdit()->text();
            input->reject();
        }
    });
    poll.start();
    Action(*form, "SaveData")->trigger();
    poll.stop();
    EXPECT_EQ(offered, "Ra max 0.2; Rz 10");
    EXPECT_EQ(offeredWork, "Shaft 7");
}

}  // namespace
}  // namespace rugolens::app
