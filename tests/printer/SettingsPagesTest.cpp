// The settings pages and the job dialogs under the offscreen platform: what
// they show for a record, their enabling rules, ranges, and what OK stores.
#include "printer/settings-ui/JobDialogs.h"
#include "printer/settings-ui/SettingsDialog.h"
#include "printer/settings-ui/SettingsRules.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

namespace {

using namespace scrivex;
using namespace scrivex::settings;

// Each pair is typed text and the tenths of a millimetre it parses to: "215.9" gives 2159, "21x0"
// gives 2100, "2.5mm" and "" give 0, and "999999" is capped at 32767, the largest signed 16-bit
// value.
TEST(SettingsRules, TypedMillimetresAndShownTenths) {
    const std::pair<const char*, int> typed[] = {
        {"215.9", 2159}, {"21x0", 2100}, {"2.5mm", 0}, {"210", 2100}, {"6.3", 63}, {"", 0}, {"999999", 32767},
    };
    for (auto [text, tenths] : typed) EXPECT_EQ(tenthsOfTyped(text), tenths) << text;
    // Tenths are always shown with exactly one decimal, so 2100 reads "210.0" and 5 reads "0.5".
    EXPECT_EQ(millimetresText(2100), "210.0");
    EXPECT_EQ(millimetresText(63), "6.3");
    EXPECT_EQ(millimetresText(5), "0.5");
    // Scale is held to 1..100 ("0" becomes 1, "250" becomes 100), while the percent has a floor of
    // 0.
    EXPECT_EQ(clampedScale("0"), 1);
    EXPECT_EQ(clampedScale("250"), 100);
    EXPECT_EQ(clampedPercent("-5"), 0);
    // Each pair is a print quality and the list index it selects. Negative codes -1 to -4 give
    // indices 0 to 3. Among positive values, 150 gives 0, 301 gives 2, 0 and 1200 give 3, and 1201
    // and above give 4.
    const std::pair<int, int> qualities[] = {{-3, 2}, {-2, 1}, {-1, 0}, {-4, 3}, {0, 3}, {150, 0},
                                             {301, 2}, {1200, 3}, {1201, 4}, {5000, 4}};
    for (auto [quality, index] : qualities) EXPECT_EQ(resolutionIndex(true, quality), index) << quality;
    // With the first argument false, 150 maps to 3 instead of 0, so the flag switches the mapping.
    EXPECT_EQ(resolutionIndex(false, 150), 3);
}

// Every test starts from a fresh default record with the zh_CN translation installed, so a test
// that reads English texts must install en_GB itself.
class SettingsPages : public ::testing::Test {
protected:
    PdfDevMode record;
    // The third field is the merge flag that the last test clears; "Adobe RGB", the second entry
    // of the first list, is what the colour page stores as the RGB profile.
    SettingsEnvironment environment{{"sRGB IEC61966-2.1", "Adobe RGB"}, {"U.S. Web Coated (SWOP) v2"}, true};
    void SetUp() override {
        DefaultDevMode(record);
        installTranslation(QStringLiteral("zh_CN"));
    }
    // Widgets are found by object name "c" plus the id, so 1030 looks up "c1030". Because the
    // lookup is typed, a widget of another class with the same name is skipped.
    template <typename W>
    static W* find(QWidget* root, int id) {
        return root->findChild<W*>(QStringLiteral("c%1").arg(id));
    }
    // Selecting a tab is what makes its page count as shown, and only shown pages are written back
    // by apply().
    static void show(SettingsDialog& d, int tab) { d.tabs()->setCurrentIndex(tab); }
};

TEST_F(SettingsPages, GeneralPaperChoiceSizesScaleAndResolution) {
    // Quality -2 is shown as "300 DPI" here and is stored as 300 after apply().
    record.dm.dmPrintQuality = -2;
    SettingsDialog dialog(record, QStringLiteral("Scrivex-PDF"), environment);
    QWidget* page = find<QWidget>(&dialog, 101);
    auto* listed = find<QRadioButton>(page, 1030);
    auto* paper = find<QComboBox>(page, 1029);
    auto* width = find<QLineEdit>(page, 1032);
    EXPECT_TRUE(listed->isChecked());  // A4 from the defaults
    EXPECT_EQ(paper->currentText(), "A4");
    EXPECT_EQ(paper->count(), 41);      // every paper but "User Define"
    EXPECT_FALSE(width->isEnabled());
    EXPECT_EQ(width->text(), "210.0");
    EXPECT_EQ(find<QComboBox>(page, 1038)->currentText(), "300 DPI");

    // Choosing the custom-size radio disables the paper list and enables the width field.
    find<QRadioButton>(page, 1031)->setChecked(true);
    EXPECT_FALSE(paper->isEnabled());
    EXPECT_TRUE(width->isEnabled());
    EXPECT_EQ(width->text(), "210");  // no custom width stored yet
    width->setText("215.9");
    // This text is stored as 2100 tenths, the same parse that tenthsOfTyped gives for "21x0".
    find<QLineEdit>(page, 1033)->setText("21x0");
    auto* scale = find<QLineEdit>(page, 1012);
    scale->setText("0");
    // Clamping runs on editingFinished, so the signal is emitted by hand. The rule matches
    // clampedScale.
    emit scale->editingFinished();
    EXPECT_EQ(scale->text(), "1");
    scale->setText("250");
    emit scale->editingFinished();
    EXPECT_EQ(scale->text(), "100");
    find<QRadioButton>(page, 1036)->setChecked(true);
    dialog.apply();
    const PdfDevMode& r = dialog.record();
    // 256 is stored as the paper code of the custom size, along with the typed width and length in
    // tenths of a millimetre.
    EXPECT_EQ(r.dm.dmPaperSize, 256);
    EXPECT_EQ(r.dm.dmPaperWidth, 2159);
    EXPECT_EQ(r.dm.dmPaperLength, 2100);
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.dm.dmPrintQuality, 300);
    EXPECT_TRUE(r.dm.dmFields & DM_PAPERWIDTH);

    // Back to a listed paper: its code, without the custom size flags.
    listed->setChecked(true);
    // Going back to a listed paper stores its own code (Legal is 5) and clears the width and
    // length flags.
    paper->setCurrentIndex(paper->findText("Legal"));
    dialog.apply();
    EXPECT_EQ(dialog.record().dm.dmPaperSize, 5);
    EXPECT_FALSE(dialog.record().dm.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH));
}

TEST_F(SettingsPages, ImageColumnsShowQualityOnlyForJpegAndDisableResolutionsWhenOff) {
    SettingsDialog dialog(record, {}, environment);
    // Page 102 exists only once tab 1 has been shown.
    show(dialog, 1);
    QWidget* page = find<QWidget>(&dialog, 102);
    auto* compression = find<QComboBox>(page, 1011);
    auto* slider = find<QSlider>(page, 1018);
    compression->setCurrentIndex(1);  // ZIP
    // isVisibleTo is used because the dialog is never shown on screen, so plain isVisible would
    // always be false.
    EXPECT_FALSE(slider->isVisibleTo(page));
    compression->setCurrentIndex(3);  // JPEG 2000
    EXPECT_TRUE(slider->isVisibleTo(page));
    auto* method = find<QComboBox>(page, 1040);
    // Method index 0 turns off the colour column's resolution fields (1043 and 1044) and leaves
    // the grey column's field enabled.
    method->setCurrentIndex(0);
    EXPECT_FALSE(find<QLineEdit>(page, 1043)->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(page, 1044)->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(page, 1006)->isEnabled());  // grey column untouched
    slider->setValue(55);
    dialog.apply();
    EXPECT_EQ(dialog.record().settings.colourImages.compression, 3);
    EXPECT_EQ(dialog.record().settings.colourImages.quality, 55);
    EXPECT_EQ(dialog.record().settings.colourImages.downsampling, 0);
}

TEST_F(SettingsPages, FontsNotInstalledDropOutAndOnlyShownPagesAreSaved) {
    // The default list must not be empty, or the comparison that follows would prove nothing.
    ASSERT_FALSE(PoolMultiString(record.settings, PoolEntry::NeverEmbedFonts).empty());
    {
        SettingsDialog dialog(record, {}, environment);
        dialog.apply();  // the font page was never shown: the list stays as stored
        EXPECT_EQ(PoolMultiString(dialog.record().settings, PoolEntry::NeverEmbedFonts),
                  PoolMultiString(record.settings, PoolEntry::NeverEmbedFonts));
    }
    SettingsDialog dialog(record, {}, environment);
    show(dialog, 2);
    QWidget* page = find<QWidget>(&dialog, 103);
    auto* installed = find<QListWidget>(page, 1021);
    auto* notEmbedded = find<QListWidget>(page, 1023);
    ASSERT_GT(installed->count(), 0);
    // Every entry in the not-embedded list must also appear among the installed fonts.
    for (int i = 0; i < notEmbedded->count(); ++i)
        EXPECT_FALSE(installed->findItems(notEmbedded->item(i)->text(), Qt::MatchExactly).isEmpty());
    installed->setCurrentRow(0);
    find<QPushButton>(page, 1026)->click();  // into the embedded list
    auto* percent = find<QLineEdit>(page, 1045);
    // The 150 typed here is stored as 100. Unchecking 1070 then disables the field and stores
    // subsetFonts as 0.
    percent->setText("150");
    emit percent->editingFinished();
    find<QCheckBox>(page, 1070)->setChecked(false);
    EXPECT_FALSE(percent->isEnabled());
    dialog.apply();
    const std::u16string embedded = PoolMultiString(dialog.record().settings, PoolEntry::AlwaysEmbedFonts);
    const QString first = installed->item(0)->text();
    // The multi-string holds the one moved name followed by two NULs: one ends the entry and the
    // other ends the list.
    EXPECT_EQ(embedded, first.toStdU16String() + std::u16string(2, u'\0'));
    EXPECT_EQ(dialog.record().settings.subsetPercent, 100);
    EXPECT_EQ(dialog.record().settings.subsetFonts, 0);
}

TEST_F(SettingsPages, ColourSecurityAndOutputEnablingRules) {
    SettingsDialog dialog(record, {}, environment);
    // Tabs 3 to 5 are shown so that the colour, security and output pages all get saved.
    for (int tab : {3, 4, 5}) show(dialog, tab);
    QWidget* colour = find<QWidget>(&dialog, 104);
    auto* mode = find<QComboBox>(colour, 1049);
    mode->setCurrentIndex(1);
    // Id 1003 names a colour combo here and the user password field on the security page. Lookups
    // are scoped to one page, so the two never clash.
    EXPECT_FALSE(find<QComboBox>(colour, 1003)->isEnabled());
    mode->setCurrentIndex(2);
    EXPECT_TRUE(find<QComboBox>(colour, 1003)->isEnabled());
    EXPECT_TRUE(find<QComboBox>(colour, 1050)->isEnabled());
    EXPECT_FALSE(find<QComboBox>(colour, 1006)->isEnabled());
    find<QComboBox>(colour, 1050)->setCurrentIndex(1);

    QWidget* security = find<QWidget>(&dialog, 105);
    auto* owner = find<QCheckBox>(security, 1014);
    auto* copy = find<QCheckBox>(security, 1020);
    auto* reader = find<QCheckBox>(security, 1027);
    // The copy box stays disabled until an owner password is enabled. Checking copy then disables
    // the reader box.
    EXPECT_FALSE(copy->isEnabled());
    owner->setChecked(true);
    EXPECT_TRUE(reader->isEnabled());
    copy->setChecked(true);
    EXPECT_FALSE(reader->isEnabled());
    find<QCheckBox>(security, 1013)->setChecked(true);
    auto* user = find<QLineEdit>(security, 1003);
    EXPECT_EQ(user->maxLength(), 32);
    user->setText("open sesame");

    QWidget* output = find<QWidget>(&dialog, 106);
    auto* folder = find<QLineEdit>(output, 1051);
    EXPECT_FALSE(folder->isEnabled());
    find<QRadioButton>(output, 1001)->setChecked(true);
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(output, 1052)->isEnabled());
    folder->setText("/tmp/out");
    // Radio 1014 is stored as existingFileAction 2.
    find<QRadioButton>(output, 1014)->setChecked(true);

    dialog.apply();
    const PdfSettings& s = dialog.record().settings;
    EXPECT_EQ(s.colourMode, 2);
    EXPECT_EQ(PoolAnsi(s, PoolEntry::RgbProfile), "Adobe RGB");
    EXPECT_EQ(s.security.userPasswordFlag, 1);
    EXPECT_STREQ(s.security.userPassword, "open sesame");
    EXPECT_EQ(s.outputDestination, 1);
    EXPECT_EQ(s.existingFileAction, 2);
    EXPECT_EQ(PoolString(s, PoolEntry::OutputFolder), u"/tmp/out");

    // Without the merge library, append and insert are not offered.
    environment.mergeAvailable = false;
    SettingsDialog without(record, {}, environment);
    EXPECT_FALSE(find<QRadioButton>(&without, 1014)->isEnabled());
    EXPECT_FALSE(find<QRadioButton>(&without, 1028)->isEnabled());
}

TEST_F(SettingsPages, TextsFollowTheLocaleAndTheConfirmDialogAnswers) {
    {
        SettingsDialog chinese(record, {}, environment);
        EXPECT_EQ(chinese.tabs()->tabText(0), QStringLiteral("常规设置"));
    }
    installTranslation(QStringLiteral("en_GB"));
    SettingsDialog english(record, {}, environment);
    EXPECT_EQ(english.tabs()->tabText(0), "General Settings");
    EXPECT_EQ(find<QRadioButton>(&english, 1035)->text(), "Portrait");

    // The dialog starts on Overwrite. Radios 1001 and 1007 switch it to Append and Insert, and
    // without merge support Append is disabled.
    ConfirmDialog confirm(true);
    EXPECT_EQ(confirm.action(), ExistingFileAction::Overwrite);
    confirm.findChild<QRadioButton*>("c1001")->setChecked(true);
    EXPECT_EQ(confirm.action(), ExistingFileAction::Append);
    confirm.findChild<QRadioButton*>("c1007")->setChecked(true);
    EXPECT_EQ(confirm.action(), ExistingFileAction::Insert);
    ConfirmDialog noMerge(false);
    EXPECT_FALSE(noMerge.findChild<QRadioButton*>("c1001")->isEnabled());

    DocumentProperties properties{u"Title", {}, u"Author", {}, u"Creator"};
    // The returned dialog is owned by the caller, so it is held in a unique_ptr.
    std::unique_ptr<QFileDialog> saveAs(makeSaveAsDialog("report.pdf", &properties, nullptr));
    EXPECT_NE(saveAs->findChild<QPushButton*>("c1008"), nullptr);
    EXPECT_EQ(saveAs->nameFilters().front(), "PDF File(*.pdf)");
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is forced before the QApplication exists, because the widget tests
    // need an application but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
