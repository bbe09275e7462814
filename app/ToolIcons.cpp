#include "app/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace rugolens::app {
namespace {

constexpr int kSize = 24;

void Page(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    QPolygonF page{{5, 2}, {15, 2}, {19, 6}, {19, 22}, {5, 22}};
    p.drawPolygon(page);
    p.drawLine(QPointF(15, 2), QPointF(15, 6));
    p.drawLine(QPointF(15, 6), QPointF(19, 6));
}

void Cylinder(QPainter& p, QColor colour) {
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawRect(QRectF(4, 5, 16, 14));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 15, 16, 7));
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4, 15, 16, 7), 180 * 16, 180 * 16);
    p.drawLine(QPointF(4, 8.5), QPointF(4, 18.5));
    p.drawLine(QPointF(20, 8.5), QPointF(20, 18.5));
    p.setBrush(colour.lighter(130));
    p.drawEllipse(QRectF(4, 2, 16, 7));
}

void Magnifier(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(210, 235, 255));
    p.drawEllipse(QRectF(3, 3, 13, 13));
    p.setPen(QPen(QColor(120, 80, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
}

// A wavy line through the box, `phase` shifting it.
QPainterPath Wave(double top, double height, double roughness, double trend) {
    QPainterPath path;
    for (int x = 2; x <= 22; ++x) {
        const double y = top + height / 2 + std::sin(x * 1.3) * height / 2 * roughness +
                         std::sin(x * 0.35) * height / 2 * (1 - roughness) + (x - 12) * trend;
        if (x == 2) path.moveTo(x, y);
        else path.lineTo(x, y);
    }
    return path;
}

void Cross(QPainter& p, QColor colour, double x, double y) {
    p.setPen(QPen(colour, 1));
    p.drawLine(QPointF(x, 2), QPointF(x, 22));
    p.drawLine(QPointF(2, y), QPointF(22, y));
    p.setBrush(colour);
    p.drawEllipse(QPointF(x, y), 2.5, 2.5);
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor colour) {
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF l = to - QPointF(std::cos(a - 0.5) * 5, std::sin(a - 0.5) * 5);
    const QPointF r = to - QPointF(std::cos(a + 0.5) * 5, std::sin(a + 0.5) * 5);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{to, l, r});
}

void Tester(QPainter& p) {
    // The tester's drive unit on a surface with its stylus down.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(70, 110, 170));
    p.drawRoundedRect(QRectF(3, 5, 14, 8), 2, 2);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.drawLine(QPointF(17, 10), QPointF(20, 16));
    p.setPen(QPen(QColor(120, 120, 120), 2));
    p.drawLine(QPointF(2, 19), QPointF(22, 19));
}

void Link(QPainter& p, bool broken) {
    p.setPen(QPen(QColor(30, 120, 30), 2.5));
    p.setBrush(Qt::NoBrush);
    if (!broken) {
        p.drawRoundedRect(QRectF(2, 8, 11, 8), 4, 4);
        p.drawRoundedRect(QRectF(11, 8, 11, 8), 4, 4);
    } else {
        p.setPen(QPen(QColor(180, 40, 40), 2.5));
        p.drawRoundedRect(QRectF(1, 8, 9, 8), 4, 4);
        p.drawRoundedRect(QRectF(14, 8, 9, 8), 4, 4);
        p.setPen(QPen(QColor(180, 40, 40), 1.5));
        p.drawLine(QPointF(11, 4), QPointF(13, 7));
        p.drawLine(QPointF(13, 17), QPointF(11, 20));
    }
}

void Draw(QPainter& p, ToolIcon icon) {
    const QColor red(220, 0, 0), olive(128, 128, 0), blue(0, 64, 128), green(0, 128, 0);
    switch (icon) {
    case ToolIcon::Open:
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(QColor(240, 200, 80));
        p.drawPolygon(QPolygonF{{2, 6}, {9, 6}, {11, 8}, {20, 8}, {20, 20}, {2, 20}});
        p.setBrush(QColor(255, 225, 120));
        p.drawPolygon(QPolygonF{{5, 11}, {23, 11}, {20, 20}, {2, 20}});
        break;
    case ToolIcon::Save:
        p.setPen(QPen(QColor(20, 40, 90), 1));
        p.setBrush(QColor(60, 90, 170));
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 3, 12, 7));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case ToolIcon::Text: {
        Page(p);
        QFont f;
        f.setPixelSize(7);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0, 0, 160));
        p.drawText(QRectF(5, 13, 14, 8), Qt::AlignCenter, QStringLiteral("TXT"));
        p.setPen(QColor(150, 150, 150));
        for (int y = 7; y <= 11; y += 2) p.drawLine(QPointF(7, y), QPointF(14, y));
        break;
    }
    case ToolIcon::Database:
        Cylinder(p, QColor(200, 160, 60));
        break;
    case ToolIcon::StoreDatabase:
        Cylinder(p, QColor(200, 160, 60));
        Arrow(p, QPointF(12, 2), QPointF(12, 14), green);
        break;
    case ToolIcon::Spreadsheet:
        p.setPen(QPen(QColor(20, 100, 40), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(QColor(30, 130, 60));
        p.drawRect(QRectF(3, 3, 18, 5));
        for (int x = 9; x < 21; x += 6) p.drawLine(QPointF(x, 8), QPointF(x, 21));
        for (int y = 12; y < 21; y += 4) p.drawLine(QPointF(3, y), QPointF(21, y));
        break;
    case ToolIcon::Preview:
        Page(p);
        p.setPen(QColor(150, 150, 150));
        for (int y = 6; y <= 10; y += 2) p.drawLine(QPointF(7, y), QPointF(13, y));
        p.save();
        p.translate(6, 8);
        p.scale(0.65, 0.65);
        Magnifier(p);
        p.restore();
        break;
    case ToolIcon::Configure: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 120));
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawRect(QRectF(-2, -11, 4, 6));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        p.setBrush(QColor(235, 235, 235));
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case ToolIcon::ProfileCurve:
        p.setPen(QPen(red, 1.5));
        p.drawPath(Wave(4, 14, 0.35, 0.25));
        break;
    case ToolIcon::RoughnessCurve:
        p.setPen(QPen(olive, 1.5));
        p.drawPath(Wave(5, 14, 1.0, 0.0));
        break;
    case ToolIcon::ProfileAndRoughness:
        p.setPen(QPen(red, 1.5));
        p.drawPath(Wave(1, 10, 0.35, 0.15));
        p.setPen(QPen(olive, 1.5));
        p.drawPath(Wave(12, 10, 1.0, 0.0));
        break;
    case ToolIcon::MrCurve: {
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.drawLine(QPointF(3, 2), QPointF(3, 21));
        p.drawLine(QPointF(3, 21), QPointF(22, 21));
        QPainterPath s;
        s.moveTo(3, 3);
        s.cubicTo(QPointF(20, 4), QPointF(3, 20), QPointF(21, 20));
        p.setPen(QPen(blue, 2));
        p.drawPath(s);
        break;
    }
    case ToolIcon::ShowAssist:
        Cross(p, red, 8, 8);
        Cross(p, green, 16, 16);
        break;
    case ToolIcon::HideAssist:
        Cross(p, QColor(190, 150, 150), 8, 8);
        Cross(p, QColor(150, 190, 150), 16, 16);
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.drawLine(QPointF(3, 21), QPointF(21, 3));
        break;
    case ToolIcon::Zoom:
    case ToolIcon::CancelZoom:
        Magnifier(p);
        p.setPen(QPen(QColor(20, 20, 20), 2));
        p.drawLine(QPointF(6, 9.5), QPointF(13, 9.5));
        if (icon == ToolIcon::Zoom) p.drawLine(QPointF(9.5, 6), QPointF(9.5, 13));
        break;
    case ToolIcon::DefaultView:
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(235, 240, 255));
        p.drawRect(QRectF(3, 4, 18, 16));
        p.setPen(QPen(red, 1.5));
        p.drawPath(Wave(6, 10, 0.6, 0.0));
        break;
    case ToolIcon::Screen: {
        const QColor c(40, 40, 140);
        Arrow(p, QPointF(9, 9), QPointF(3, 3), c);
        Arrow(p, QPointF(15, 9), QPointF(21, 3), c);
        Arrow(p, QPointF(9, 15), QPointF(3, 21), c);
        Arrow(p, QPointF(15, 15), QPointF(21, 21), c);
        break;
    }
    case ToolIcon::Connect:
        Link(p, false);
        break;
    case ToolIcon::Disconnect:
        Link(p, true);
        break;
    case ToolIcon::Measure:
        Tester(p);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPolygon(QPolygonF{{7, 6}, {13, 9}, {7, 12}});
        break;
    case ToolIcon::LoadData:
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.drawLine(QPointF(3, 16), QPointF(3, 21));
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        p.drawLine(QPointF(21, 21), QPointF(21, 16));
        Arrow(p, QPointF(12, 2), QPointF(12, 17), blue);
        break;
    case ToolIcon::Pickup:
        Tester(p);
        Arrow(p, QPointF(21, 9), QPointF(21, 2), red);
        break;
    case ToolIcon::Calibration:
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(190, 190, 200));
        p.drawRect(QRectF(2, 13, 20, 8));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        for (int x = 4; x < 22; x += 3) p.drawLine(QPointF(x, 13), QPointF(x, 16));
        p.setPen(QPen(green, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{{6, 6}, {10, 10}, {18, 2}});
        break;
    case ToolIcon::Download:
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(70, 110, 170));
        p.drawRoundedRect(QRectF(3, 2, 18, 8), 2, 2);
        Arrow(p, QPointF(12, 10), QPointF(12, 21), green);
        break;
    case ToolIcon::Online:
        p.setPen(QPen(green, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawArc(QRectF(5, 5, 14, 14), -45 * 16, 90 * 16);
        p.drawArc(QRectF(5, 5, 14, 14), 135 * 16, 90 * 16);
        break;
    case ToolIcon::Wave:
        p.setPen(QPen(blue, 1.5));
        p.drawPath(Wave(5, 14, 0.5, 0.0));
        break;
    case ToolIcon::Reset: {
        p.setPen(QPen(QColor(200, 90, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 90, 0));
        p.drawPolygon(QPolygonF{{13, 1}, {13, 8}, {8, 4.5}});
        break;
    }
    }
}

}  // namespace

QIcon MakeToolIcon(ToolIcon icon) {
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(kSize * scale, kSize * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        Draw(p, icon);
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace rugolens::app
