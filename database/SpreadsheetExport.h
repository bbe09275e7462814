// The parameter output: the stored parameters of a range of rows, from the
// first ID to the end ID in the order the rows were added, written as a
// workbook (.xlsx) with one sheet row per measurement under a header row.
//
// Cells, left to right: an empty column, the ID (no header), DATETIME, CUTOFF,
// ACCESS, RANGE, FILTER, UNIT, then the tester's parameters Ra, R3z, Rv, Rp,
// Rt, Rz, RS, Rsk, RSm, Rq, RzJIS, R3y, Rku, Rmax, Rpc, Rk, Rpk, Rvk, mr1,
// mr2, each the stored value of that parameter. Dates are date
// cells, numbers number cells, so the spreadsheet program formats them.
//
// A second sheet, "Verdicts", judges the same rows: a row each with ID,
// DATETIME, TOLERANCE and VERDICT (the row by its own values against its own
// tolerance; empty without one), then, after an empty row, the statistics of
// the rows exported in the order measured: the tolerance used and why, the
// part's verdict, and per parameter the tolerance names n, mean, s, min, max,
// Cp and Cpk ("-" where undefined).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace rugolens {

class MeasurementDatabase;

inline constexpr std::string_view kEndIdError = "The end ID erro! please input it again!";
inline constexpr std::string_view kFirstIdError = "The first ID erro! please input it again!";
inline constexpr std::string_view kIdRangeError = "The ID erro! ";
inline constexpr std::string_view kWorkbookTitle = "Roughness Parameters Data";
inline constexpr std::string_view kVerdictSheet = "Verdicts";

struct ExportResult {
    bool ok = false;
    std::string message;  // why nothing was written
    int rows = 0;         // measurement rows written
};

// Finds the end ID, then the first ID (case-insensitively), and writes the
// rows from the first to the end. An end row before the first row writes
// nothing and gives kIdRangeError. The workbook replaces `out` only when it
// is complete. `progress` (rows done, rows in all) is called after each row.
// Database errors are thrown as DatabaseError.
ExportResult ExportParameters(MeasurementDatabase& db, const std::string& first, const std::string& last,
                              const std::filesystem::path& out,
                              const std::function<void(int done, int total)>& progress = {});

}  // namespace rugolens
