// The fixed frame of a report page: border, header and footer lines and the
// texts of the measurement and the data manager's row, in tenths of a
// millimetre on an A4 sheet (2100 x 2970 portrait, 2970 x 2100 landscape).
// The page scales this logical sheet onto the panel or the printer page.
#pragma once

#include "report/PageGeometry.h"

#include <string>
#include <vector>

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::report {

// The data manager's current row, as far as a page frame shows it. The
// database fills it; without one it comes from the measurement itself.
struct TReportRow {
    std::string Operator;
    std::string Workpiece;
    std::string Date;  // as the row's date field shows it
};

// Everything a frame writes, UTF-8.
struct TFrameTexts {
    std::string Title = "Report of Surface Roughness Tester";  // SysCfg.ini [REPORT] TITLE
    std::string Cutoff, Access, Range, Filter, Unit;
    std::string Operator, Workpiece;
    std::string DateTime;  // the measurement's date and time
    std::string RowDate;   // the row's date (landscape header)
};

// The condition texts of the record, the row and the title.
TFrameTexts FrameTextsFor(const TMeasurementRecord& record, const TReportRow& row, const std::string& title);

struct TFrameLine {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool Dashed = false;
    bool operator==(const TFrameLine&) const = default;
};

struct TFrameText {
    int X = 0, Y = 0;     // top-left corner of the text
    int Height = 0;       // font height, logical units
    std::string Text;
    bool Rotated = false;  // reads upwards, turned by 90 degrees
};

struct TFrameDrawing {
    TSize Sheet;       // logical size of the page
    TRect Border;
    std::vector<TFrameLine> Lines;
    std::vector<TFrameText> Texts;
    TRect LogoBox;     // empty when the frame has no place for a logo
};

// Font height of the texts for which the frame sets none; large enough to
// read on paper (8 points would be 1.1 mm on the logical sheet).
inline constexpr int kSmallFrameText = 36;

TFrameDrawing PortraitFrame(const TFrameTexts& t);
TFrameDrawing LandscapeFrame(const TFrameTexts& t);
TFrameDrawing FrameFor(uint8_t pageKind, const TFrameTexts& t);

}  // namespace rugolens::report
