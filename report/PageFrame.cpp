/*
 * Builds the frames drawn around report pages: the texts gathered from a measurement record and a
 * data-manager row, then a border, ruling lines, texts and a logo box laid out on a portrait or
 * landscape sheet. FrameFor chooses the layout from the page kind.
 */
#include "report/PageFrame.h"

#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"

namespace rugolens::report {

TFrameTexts FrameTextsFor(const TMeasurementRecord& record, const TReportRow& row, const std::string& title) {
    TFrameTexts t;
    t.Title = title;
    // Calls one of the record's const text getters, each of which fills a string passed by
    // reference.
    auto text = [&](void (TMeasurementRecord::*op)(std::string&) const) {
        std::string s;
        (record.*op)(s);
        return s;
    };
    t.Cutoff = text(&TMeasurementRecord::CutoffText);
    t.Access = text(&TMeasurementRecord::AccessText);
    t.Range = text(&TMeasurementRecord::RangeText);
    t.Filter = text(&TMeasurementRecord::FilterText);
    t.Unit = text(&TMeasurementRecord::UnitSystemText);
    t.Operator = row.Operator;
    t.Workpiece = row.Workpiece;
    // If the measurement time cannot be formatted, only that field is left empty; the rest of the
    // frame is still built.
    try {
        t.DateTime = FormatDateTime(record.MeasuredAt);
    } catch (...) {
        t.DateTime.clear();
    }
    // The row's date is kept apart: the landscape header shows it, while the portrait footer shows
    // DateTime.
    t.RowDate = row.Date;
    return t;
}

TFrameDrawing PortraitFrame(const TFrameTexts& t) {
    TFrameDrawing d;
    d.Sheet = {kA4Short, kA4Long};
    d.Border = {100, 100, 1900, 2770};
    // The horizontal rules run across the full width at these heights, and the footer texts sit
    // between them.
    for (int y : {200, 2770, 2670, 2570}) d.Lines.push_back({100, y, 2000, y});
    const int small = kSmallFrameText;
    d.Texts = {
        {750, 125, 48, t.Title},
        {250, 2610, small, "Cutoff: " + t.Cutoff},
        {750, 2610, small, "Access: " + t.Access},
        {1100, 2610, small, "Range:" + t.Range},
        {1600, 2610, small, "Filter: " + t.Filter},
        {250, 2810, 48, "Operator: " + t.Operator},
        {750, 2810, 48, "Workpiece: " + t.Workpiece},
        {1300, 2810, 48, "Datetime: " + t.DateTime},
    };
    return d;
}

TFrameDrawing LandscapeFrame(const TFrameTexts& t) {
    TFrameDrawing d;
    d.Sheet = {kA4Long, kA4Short};
    d.Border = {350, 170, 2450, 1760};
    d.Lines.push_back({350, 1860, 2800, 1860});
    // These separators divide the footer band into five fields, each starting at the x of its
    // text: cutoff, access, range, filter and unit.
    for (int x : {840, 1330, 1820, 2310}) d.Lines.push_back({x, 1860, x, 1930});
    d.Lines.push_back({550, 170, 550, 350});
    d.Lines.push_back({350, 350, 2800, 350});
    d.Lines.push_back({550, 270, 2800, 270});
    // The separators split the lower header row into the operator, workpiece and date fields, each
    // text placed 10 units right of its line.
    for (int x : {1170, 1710, 2160}) d.Lines.push_back({x, 270, x, 350});
    // This line runs the full sheet height near the left edge, beside the "binding" text.
    d.Lines.push_back({150, 0, 150, 2970, true});
    d.Texts = {
        {1170, 190, 48, "Report of Surface Roughness Tester   "},
        {1180, 300, 36, "Operator: " + t.Operator},
        {1720, 300, 36, "Workpiece: " + t.Workpiece},
        {2170, 300, 36, "Datatime: " + t.RowDate},
        {360, 1870, 36, "Cutoff: " + t.Cutoff},
        {840, 1870, 36, "Access: " + t.Access},
        {1330, 1870, 36, "Range: " + t.Range},
        {1820, 1870, 36, "Filter: " + t.Filter},
        {2310, 1870, 36, "Unit: " + t.Unit},
        {100, 1050, 36, "binding", true},
    };
    // the empty box at the left of the header holds the logo
    d.LogoBox = {355, 175, 190, 170};
    return d;
}

TFrameDrawing FrameFor(uint8_t pageKind, const TFrameTexts& t) {
    // Every kind other than kLandscapeKind gets the portrait frame.
    return pageKind == kLandscapeKind ? LandscapeFrame(t) : PortraitFrame(t);
}

}  // namespace rugolens::report
