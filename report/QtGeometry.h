// Small conversions between the report's plain geometry and Qt's, for the
// report's widgets.
#pragma once

#include "report/PageGeometry.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

namespace rugolens::report {

inline QString U(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width, r.Height); }

inline TSize SizeOf(const QWidget* w) { return {w->width(), w->height()}; }

}  // namespace rugolens::report
