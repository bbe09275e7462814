// The tool buttons' pictures, drawn rather than shipped as image files.
#pragma once

#include <QIcon>

namespace rugolens::app {

enum class ToolIcon {
    Open, Save, Text, Database, StoreDatabase, Spreadsheet, Preview, Configure,
    ProfileCurve, RoughnessCurve, ProfileAndRoughness, MrCurve,
    ShowAssist, HideAssist, Zoom, CancelZoom, DefaultView, Screen,
    Connect, Measure, LoadData, Pickup, Calibration, Download, Disconnect, Online, Wave, Reset,
};

QIcon MakeToolIcon(ToolIcon icon);

}  // namespace rugolens::app
