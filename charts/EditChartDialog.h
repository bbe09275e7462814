// The Edit Chart dialog: axis ranges and directions of one chart, and (for
// display only) the visibility and colour of its first three curves.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QPushButton;

namespace rugolens {

class TRoughnessChart;

class EditChartDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditChartDialog(QWidget* parent = nullptr);

    // The chart the dialog edits; nothing happens without one.
    TRoughnessChart* Chart = nullptr;
    // Fills the controls from the chart and shows the dialog modally; on
    // "Ok" the chart takes the settings. Returns the dialog's result.
    int EditChart(TRoughnessChart* chart);
    // Fills the controls from Chart.
    void ShowChart();
    // "Ok": applies the controls to the chart; false after a number that could
    // not be read (the settings before it stay applied).
    bool suiButton1Click();
    void XautoClick();
    void YautoClick();

    // Where errors of user input go; by default an error box.
    std::function<void(const QString&)> ReportError;

    QTabWidget* PageControl;
    QLineEdit* TitleEdit;
    QCheckBox* Xauto;
    QCheckBox* Xinvert;
    QLineEdit* Xmin;
    QLineEdit* Xmax;
    QCheckBox* Yauto;
    QCheckBox* YInvert;
    QLineEdit* Ymin;
    QLineEdit* Ymax;
    QCheckBox* ProfileVis;
    QCheckBox* RoughnessVis;
    QCheckBox* TPVis;
    QComboBox* ProfileColour;
    QComboBox* RoughnessColour;
    QComboBox* MrCurveColour;
    QPushButton* suiButton1;  // "Ok"
    QPushButton* suiButton2;  // "Cancel"
};

}  // namespace rugolens
