#include "charts/EditChartDialog.h"

#include "charts/RoughnessChart.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace rugolens {

namespace {

struct NamedColour {
    const char* name;
    TRgb rgb;
};
const NamedColour kColours[] = {
    {"Black", {0, 0, 0}},        {"Maroon", {128, 0, 0}},   {"Green", {0, 128, 0}},   {"Olive", {128, 128, 0}},
    {"Navy", {0, 0, 128}},       {"Purple", {128, 0, 128}}, {"Teal", {0, 128, 128}},  {"Gray", {128, 128, 128}},
    {"Silver", {192, 192, 192}}, {"Red", {255, 0, 0}},      {"Lime", {0, 255, 0}},    {"Yellow", {255, 255, 0}},
    {"Blue", {0, 0, 255}},       {"Fuchsia", {255, 0, 255}}, {"Aqua", {0, 255, 255}}, {"White", {255, 255, 255}},
};

QComboBox* ColourBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (const NamedColour& c : kColours) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(c.rgb.R, c.rgb.G, c.rgb.B));
        box->addItem(QIcon(swatch), QString::fromLatin1(c.name),
                     QVariant::fromValue(static_cast<uint>((c.rgb.R << 16) | (c.rgb.G << 8) | c.rgb.B)));
    }
    return box;
}

void SelectColour(QComboBox* box, TRgb rgb) {
    const uint key = static_cast<uint>((rgb.R << 16) | (rgb.G << 8) | rgb.B);
    int i = box->findData(QVariant::fromValue(key));
    if (i < 0) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(rgb.R, rgb.G, rgb.B));
        box->addItem(QIcon(swatch), QColor(rgb.R, rgb.G, rgb.B).name(), QVariant::fromValue(key));
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

TRgb SelectedColour(const QComboBox* box) {
    const uint key = box->currentData().toUInt();
    return {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
}

QLineEdit* NumberEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(QStringLiteral("0.00"), parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

}  // namespace

EditChartDialog::EditChartDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Edit Chart"));
    resize(380, 268);
    ReportError = [this](const QString& text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };

    PageControl = new QTabWidget(this);
    auto* coordinates = new QWidget;
    TitleEdit = new QLineEdit(coordinates);
    TitleEdit->setObjectName(QStringLiteral("BiaoTi"));
    auto axisGroup = [&](const QString& title, QCheckBox*& autoBox, QCheckBox*& invert, QLineEdit*& min,
                         QLineEdit*& max, const char* names[4]) {
        auto* g = new QGroupBox(title, coordinates);
        autoBox = new QCheckBox(QStringLiteral("Auto"), g);
        autoBox->setObjectName(QString::fromLatin1(names[0]));
        invert = new QCheckBox(QStringLiteral("Inverted"), g);
        invert->setObjectName(QString::fromLatin1(names[1]));
        min = NumberEdit(g, names[2]);
        max = NumberEdit(g, names[3]);
        auto* l = new QGridLayout(g);
        l->addWidget(autoBox, 0, 0);
        l->addWidget(invert, 0, 1);
        l->addWidget(new QLabel(QStringLiteral("Minimum"), g), 1, 0);
        l->addWidget(min, 1, 1);
        l->addWidget(new QLabel(QStringLiteral("Maximum"), g), 2, 0);
        l->addWidget(max, 2, 1);
        return g;
    };
    const char* xNames[4] = {"Xauto", "Xinvert", "Xmin", "Xmax"};
    const char* yNames[4] = {"Yauto", "YInvert", "Ymin", "Ymax"};
    QGroupBox* xGroup = axisGroup(QStringLiteral("X Axis:"), Xauto, Xinvert, Xmin, Xmax, xNames);
    QGroupBox* yGroup = axisGroup(QStringLiteral("Y Axis"), Yauto, YInvert, Ymin, Ymax, yNames);
    auto* cl = new QGridLayout(coordinates);
    cl->addWidget(new QLabel(QStringLiteral("Title"), coordinates), 0, 0);
    cl->addWidget(TitleEdit, 0, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(xGroup);
    groups->addWidget(yGroup);
    cl->addLayout(groups, 1, 0, 1, 2);
    PageControl->addTab(coordinates, QStringLiteral("Coordinate system"));

    auto* curves = new QWidget;
    ProfileVis = new QCheckBox(QStringLiteral("Profile Curve"), curves);
    ProfileVis->setObjectName(QStringLiteral("ProfileVis"));
    RoughnessVis = new QCheckBox(QStringLiteral("Roughness Curve"), curves);
    RoughnessVis->setObjectName(QStringLiteral("RoughnessVis"));
    TPVis = new QCheckBox(QStringLiteral("TP Curve"), curves);
    TPVis->setObjectName(QStringLiteral("TPVis"));
    ProfileColour = ColourBox(curves, "ProfileColor");
    RoughnessColour = ColourBox(curves, "RoughnessColor");
    MrCurveColour = ColourBox(curves, "TPColor");
    auto* vl = new QGridLayout(curves);
    vl->addWidget(ProfileVis, 0, 0);
    vl->addWidget(ProfileColour, 0, 1);
    vl->addWidget(RoughnessVis, 1, 0);
    vl->addWidget(RoughnessColour, 1, 1);
    vl->addWidget(TPVis, 2, 0);
    vl->addWidget(MrCurveColour, 2, 1);
    PageControl->addTab(curves, QStringLiteral("Curve"));
    PageControl->setTabEnabled(1, false);

    suiButton1 = new QPushButton(QStringLiteral("Ok"), this);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton1->setDefault(true);
    suiButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    suiButton2->setObjectName(QStringLiteral("suiButton2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(suiButton1);
    buttons->addWidget(suiButton2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(buttons);

    connect(Xauto, &QCheckBox::clicked, this, &EditChartDialog::XautoClick);
    connect(Yauto, &QCheckBox::clicked, this, &EditChartDialog::YautoClick);
    connect(suiButton1, &QPushButton::clicked, this, [this] {
        if (suiButton1Click()) accept();
    });
    connect(suiButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void EditChartDialog::XautoClick() {
    Xmin->setEnabled(!Xauto->isChecked());
    Xmax->setEnabled(!Xauto->isChecked());
}

void EditChartDialog::YautoClick() {
    Ymin->setEnabled(!Yauto->isChecked());
    Ymax->setEnabled(!Yauto->isChecked());
}

void EditChartDialog::ShowChart() {
    if (!Chart) return;
    const QLocale locale;
    TitleEdit->setText(QString::fromStdString(Chart->Model().Appearance.Title));
    auto show = [&](TAxisId id, QCheckBox* autoBox, QCheckBox* invert, QLineEdit* min, QLineEdit* max) {
        const TChartAxis& a = Chart->Axis(id);
        autoBox->setChecked(a.Automatic);
        invert->setChecked(a.Inverted);
        min->setText(locale.toString(a.Minimum, 'g', 15));
        max->setText(locale.toString(a.Maximum, 'g', 15));
    };
    show(TAxisId::Bottom, Xauto, Xinvert, Xmin, Xmax);
    show(TAxisId::Left, Yauto, YInvert, Ymin, Ymax);
    XautoClick();
    YautoClick();
    QCheckBox* vis[3] = {ProfileVis, RoughnessVis, TPVis};
    QComboBox* colours[3] = {ProfileColour, RoughnessColour, MrCurveColour};
    for (int i = 0; i < 3; ++i) {
        const bool present = i < Chart->SeriesCount();
        vis[i]->setChecked(present && Chart->Series(i).Visible);
        if (present) SelectColour(colours[i], Chart->Series(i).Colour);
    }
}

int EditChartDialog::EditChart(TRoughnessChart* chart) {
    Chart = chart;
    if (!Chart) return QDialog::Rejected;
    ShowChart();
    return exec();
}

bool EditChartDialog::suiButton1Click() {
    if (!Chart) return false;
    const QLocale locale;
    auto apply = [&](TAxisId id, QCheckBox* autoBox, QCheckBox* invert, QLineEdit* min, QLineEdit* max) {
        TChartAxis& a = Chart->Model().Axis(id);
        a.Automatic = autoBox->isChecked();
        a.Inverted = invert->isChecked();
        for (auto [edit, target] : {std::pair{min, &a.Minimum}, std::pair{max, &a.Maximum}}) {
            bool ok = false;
            const double v = locale.toDouble(edit->text().trimmed(), &ok);
            if (!ok) {
                if (ReportError) ReportError(QStringLiteral("'%1' is not a valid floating point value").arg(edit->text()));
                return false;
            }
            *target = v;
        }
        return true;
    };
    const bool ok = apply(TAxisId::Bottom, Xauto, Xinvert, Xmin, Xmax) && apply(TAxisId::Left, Yauto, YInvert, Ymin, Ymax);
    if (ok) {
        QCheckBox* vis[3] = {ProfileVis, RoughnessVis, TPVis};
        QComboBox* colours[3] = {ProfileColour, RoughnessColour, MrCurveColour};
        for (int i = 0; i < 3 && i < Chart->SeriesCount(); ++i) {
            Chart->Series(i).Visible = vis[i]->isChecked();
            Chart->Series(i).Colour = SelectedColour(colours[i]);
        }
        Chart->Model().Appearance.Title = TitleEdit->text().toStdString();
    }
    Chart->update();
    return ok;
}

}  // namespace rugolens
