// The magnify dialog: the two integer factors the report applies to the x
// and y values of new chart items.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;

namespace rugolens {

// "x1000" -> 1000: the text trimmed, from its second character on, read as a
// whole decimal number; nothing for any other text.
std::optional<int> MagnifyFactor(const QString& text);

class MagnifyDialog : public QDialog {
    Q_OBJECT
public:
    explicit MagnifyDialog(QWidget* parent = nullptr);
    QComboBox* suiComboBox1;  // Y axis
    QComboBox* suiComboBox2;  // X axis
    // The factors of the lists; 1 for a text that is no factor.
    int XFactor() const;
    int YFactor() const;
};

}  // namespace rugolens
