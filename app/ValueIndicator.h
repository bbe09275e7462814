// One roughness value of the main window's value panel: the parameter's
// name, its value with a fixed number of decimals, and its unit.
#pragma once

#include <QFrame>

class QLabel;

namespace rugolens::app {

class TAbValueInd final : public QFrame {
    Q_OBJECT
public:
    // `decimals` is the number of decimals shown ("##0.000" = 3).
    TAbValueInd(const QString& name, const QString& unit, int decimals, QWidget* parent = nullptr);

    void SetName(const QString& name);
    void SetUnit(const QString& unit);
    void SetValue(double value);
    // A marked value is drawn in red on a light ground; `note` is its tooltip.
    void SetMarked(bool marked, const QString& note = {});
    bool Marked() const { return marked_; }

    QString Name() const;
    QString Unit() const;
    QString ValueText() const;
    double Value() const { return value_; }

    // The value as the indicator writes it: at least one integer digit,
    // `decimals` decimals, the locale's decimal separator, no grouping.
    static QString FormatValue(double value, int decimals);

private:
    QLabel* name_;
    QLabel* value_label_;
    QLabel* unit_;
    int decimals_;
    double value_ = 0.0;
    bool marked_ = false;
};

}  // namespace rugolens::app
