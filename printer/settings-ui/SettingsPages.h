// The pages of the settings dialog. Each page reads its fields from the
// record when made and writes them back in save(); object names follow the
// controls' numbers ("c1029") so tests and tools find them.
#pragma once

#include "printer/settings-ui/SettingsDialog.h"

#include <QWidget>

// Forward declarations are enough because the pages hold only pointers to these widgets.
class QButtonGroup;
class QGridLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

namespace scrivex::settings {

// The page drawn to scale inside a white box, with its margin and sizes.
class PaperPreview : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Takes millimetres, the unit of the three fields below.
    void setPage(double widthMm, double heightMm, double marginMm);
    // A fixed 220 by 220 hint whatever the page's proportions; the layout may still give the
    // widget another size.
    QSize sizeHint() const override { return {220, 220}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double width_ = 210, height_ = 297, margin_ = 6.3;
};

class GeneralPage : public QWidget {
    Q_OBJECT
public:
    // The record is taken as const and only read; save() writes into whichever record it is
    // handed.
    explicit GeneralPage(const PdfDevMode& record, QWidget* parent = nullptr);
    void save(PdfDevMode& record) const;

private:
    void updateState();
    void updatePreview();
    QRadioButton* paperRadio_;
    QRadioButton* customRadio_;
    QComboBox* paper_;
    QLineEdit* width_;
    QLineEdit* length_;
    QLineEdit* margin_;
    QCheckBox* openAfter_;
    QComboBox* resolution_;
    QLineEdit* scale_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
    PaperPreview* preview_;
    QString customWidth_, customLength_;
};

class ImagePage : public QWidget {
    Q_OBJECT
public:
    explicit ImagePage(const PdfDevMode& record, QWidget* parent = nullptr);
    void save(PdfDevMode& record) const;

private:
    // The widgets of one image kind, returned by column() and read by updateColumn() and
    // saveColumn(); quality and qualityLabel start null, so a Column made without them keeps null
    // pointers there.
    struct Column {
        QComboBox* compression;
        QComboBox* method;
        QLineEdit* target;
        QLineEdit* threshold;
        QLabel* targetLabel;
        QLabel* thresholdLabel;
        QLabel* targetUnit;
        QLabel* thresholdUnit;
        QSlider* quality = nullptr;
        QLabel* qualityLabel = nullptr;
    };
    // Adds one column of controls to grid at gridColumn for the given options; the id arguments
    // number the controls, which by the rule above also name them.
    Column column(const ImageOptions& options, bool mono, const QString& title, int compressionId, int methodId,
                  int targetId, int thresholdId, int qualityId, QGridLayout* grid, int gridColumn);
    // Static, so both helpers work only through the Column they are given and touch no other page
    // state.
    static void updateColumn(const Column& c);
    static void saveColumn(const Column& c, ImageOptions& options);
    // One Column per image kind.
    Column colour_, grey_, mono_;
    QCheckBox* objectStreams_;
};

class FontPage : public QWidget {
    Q_OBJECT
public:
    explicit FontPage(const PdfDevMode& record, QWidget* parent = nullptr);
    void save(PdfDevMode& record) const;

private:
    QListWidget* installed_;
    QListWidget* embedded_;
    QListWidget* notEmbedded_;
    QCheckBox* embedAll_;
    QCheckBox* subset_;
    QLineEdit* percent_;
};

class ColourPage : public QWidget {
    Q_OBJECT
public:
    // Unlike the pages that take only a record, this one also takes a SettingsEnvironment.
    ColourPage(const PdfDevMode& record, const SettingsEnvironment& environment, QWidget* parent = nullptr);
    void save(PdfDevMode& record) const;

private:
    void updateState();
    QComboBox* mode_;
    QComboBox* intent_;
    QComboBox* rgb_;
    QComboBox* cmyk_;
};

class SecurityPage : public QWidget {
    Q_OBJECT
public:
    explicit SecurityPage(const PdfDevMode& record, QWidget* parent = nullptr);
    void save(PdfDevMode& record) const;

private:
    void updateState();
    QCheckBox* userEnabled_;
    QLineEdit* user_;
    QCheckBox* ownerEnabled_;
    QLineEdit* owner_;
    QComboBox* printing_;
    QComboBox* changes_;
    QCheckBox* copy_;
    QCheckBox* accessibility_;
    QLabel* printingLabel_;
    QLabel* changesLabel_;
};

class OutputPage : public QWidget {
    Q_OBJECT
public:
    OutputPage(const PdfDevMode& record, const SettingsEnvironment& environment, QWidget* parent = nullptr);
    void save(PdfDevMode& record) const;

private:
    void updateState();
    // Button groups let the page read the chosen option as one checked button instead of testing
    // each radio button.
    QButtonGroup* destination_;
    QLineEdit* folder_;
    QPushButton* folderButton_;
    QLabel* folderNote_;
    QLineEdit* file_;
    QPushButton* fileButton_;
    QLabel* fileNote_;
    QButtonGroup* existing_;
    QListWidget* attachments_;
};

}  // namespace scrivex::settings
