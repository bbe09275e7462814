// The parameter output, read back with a real reader (python3-openpyxl).
#include "database/SpreadsheetExport.h"
#include "files/DateTimeText.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;

// Answers yes to every yes/no question, so any question StoreMeasurement asks is accepted and the
// store goes ahead.
struct Yes final : DatabaseQuestions {
    bool AskYesNo(const std::string&) override { return true; }
};

// The cells of the first sheet, a row a line, cells split by tabs; dates
// as "yyyy-mm-dd hh:mm:ss", numbers in Python's repr, empty cells empty.
// Debian's own Python, where the python3-openpyxl package lives.
// `sheet` names another sheet than the first.
std::vector<std::vector<std::string>> ReadCells(const fs::path& xlsx, std::string* title = nullptr,
                                                const std::string& sheet = "") {
    // The script prints the workbook title on its first line, then one line per row. It reads the
    // sheet named in argv[2], or the active sheet when none is given. Dates use isoformat with a
    // space separator, floats use repr so they read back at full precision, and None becomes an
    // empty cell.
    const std::string script =
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(wb.properties.title)\n"
        "sheet = wb[sys.argv[2]] if len(sys.argv) > 2 else wb.active\n"
        "for row in sheet.iter_rows(values_only=True):\n"
        "    print('\\t'.join('' if c is None else c.isoformat(sep=' ') if hasattr(c, 'isoformat') else"
        " repr(c) if isinstance(c, float) else str(c) for c in row))\n";
    // The script is written beside the workbook, in the test's scratch directory.
    const fs::path py = xlsx.parent_path() / "read.py";
    FILE* f = std::fopen(py.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    // Both paths are single-quoted for the shell. The sheet argument is added only when `sheet` is
    // non-empty, so the script falls back to the active sheet.
    FILE* p = popen(("/usr/bin/python3 '" + py.string() + "' '" + xlsx.string() + "'" +
                     (sheet.empty() ? "" : " '" + sheet + "'"))
                        .c_str(),
                    "r");
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    // A non-zero exit status fails the test, but parsing still goes on with whatever was read.
    EXPECT_EQ(pclose(p), 0) << "python3-openpyxl could not read " << xlsx;
    std::istringstream lines(text);
    std::string line;
    // The first line is the title, whether or not the caller asked for it.
    std::getline(lines, line);
    if (title) *title = line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t')) cells.push_back(cell);
        // getline drops a trailing empty field: "a\t" yields only "a". That empty last cell is
        // added back here. Leading and inner empty cells already survive, so "\tID" gives "" and
        // "ID".
        if (!line.empty() && line.back() == '\t') cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

// Parameterised on Engine, so each case runs once per database backend.
class SpreadsheetCases : public EngineTest {};

TEST_P(SpreadsheetCases, TheRangeFromTheFirstToTheEndIdGoesOutCellForCell) {
    MeasurementDatabase& db = Db();
    Yes yes;
    std::vector<std::unique_ptr<TMeasurementRecord>> kept;
    // E9 is stored between E2 and E3, so a range from E2 to E3 spans storing order, not ID order.
    const char* ids[] = {"E1", "E2", "E9", "E3"};
    for (int i = 0; i < 4; ++i) {
        // Seeds 40 to 43, days 1 to 4 of June, range codes 0, 1, 2, 0.
        kept.push_back(MakeMeasurement(40 + i, {2026, 6, 1 + i, 8, 15, 30}, static_cast<uint8_t>(i % 3)));
        db.StoreMeasurement(*kept.back(), {ids[i], "w", "o", ""}, yes);
    }
    const fs::path out = Scratch() / "params.xlsx";
    int lastProgress = 0;
    // The lower-case "e2" and "e3" still find E2 and E3. The range E2..E3 covers E2, E9 and E3, so
    // the progress total is 3.
    const ExportResult r = ExportParameters(db, "e2", "e3", out, [&](int done, int total) {
        EXPECT_EQ(total, 3);
        lastProgress = done;
    });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(lastProgress, 3);

    std::string title;
    const auto cells = ReadCells(out, &title);
    EXPECT_EQ(title, kWorkbookTitle);
    // The header plus three data rows.
    ASSERT_EQ(cells.size(), 4u);
    const std::vector<std::string> header = {
        "", "ID", "DATETIME", "CUTOFF", "ACCESS", "RANGE", "FILTER", "UNIT", "Ra", "R3z", "Rv", "Rp", "Rt", "Rz",
        "RS", "Rsk", "RSm", "Rq", "RzJIS", "R3y", "Rku", "Rmax", "Rpc", "Rk", "Rpk", "Rvk", "mr1", "mr2"};
    EXPECT_EQ(cells[0], header);
    // Listed in the order of header columns 8 to 27.
    const ParameterKind kinds[] = {ParameterKind::Ra,  ParameterKind::R3z, ParameterKind::Rv,    ParameterKind::Rp,
                                   ParameterKind::Rt,  ParameterKind::Rz,  ParameterKind::S,     ParameterKind::Sk,
                                   ParameterKind::Sm,  ParameterKind::Rq,  ParameterKind::RzJIS, ParameterKind::Ryy,
                                   ParameterKind::Rku, ParameterKind::Rmax, ParameterKind::Rpc,  ParameterKind::Rk,
                                   ParameterKind::Rpk, ParameterKind::Rvk, ParameterKind::mr1,   ParameterKind::mr2};
    for (int i = 0; i < 3; ++i) {
        const auto& row = cells[1 + i];
        TMeasurementRecord& m = *kept[1 + i];  // rows in the order stored: E2, E9, E3
        ASSERT_EQ(row.size(), 28u) << i;
        EXPECT_EQ(row[0], "");
        EXPECT_EQ(row[1], ids[1 + i]);
        EXPECT_EQ(row[2], FormatDateTime(m.MeasuredAt));
        std::string cutoff, range, filter;
        m.CutoffText(cutoff);
        m.RangeText(range);
        m.FilterText(filter);
        EXPECT_EQ(row[3], cutoff);
        // The sheet shows Access one-based: stored code 0 appears as "1".
        EXPECT_EQ(row[4], std::to_string(m.Conditions.Access + 1));
        EXPECT_EQ(row[5], range);
        EXPECT_EQ(row[6], filter);
        EXPECT_EQ(row[7], "Metric System");
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(std::stod(row[8 + k]), m.KX160Set.Find(kinds[k])->value) << header[8 + k] << " row " << i;
    }
    // E2 has range code 1 and shows ±40μm. E9 has code 2 and shows ±80μm.
    EXPECT_EQ(cells[1][5], "±40μm");
    EXPECT_EQ(cells[2][5], "±80μm");
    EXPECT_EQ(cells[1][6], "GAUSS");

    // One row: the header and row 2.
    ASSERT_TRUE(ExportParameters(db, "E9", "E9", out).ok);
    // Equal first and end IDs give exactly one data row.
    const auto one = ReadCells(out);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1][1], "E9");

    // Wrong IDs write nothing and leave the last workbook as it was.
    EXPECT_EQ(ExportParameters(db, "E1", "nope", out).message, kEndIdError);
    EXPECT_EQ(ExportParameters(db, "nope", "E1", out).message, kFirstIdError);
    EXPECT_EQ(ExportParameters(db, "E3", "E2", out).message, kIdRangeError);
    // The workbook from the E9 export is still there with its two rows.
    EXPECT_EQ(ReadCells(out).size(), 2u);
    // No file whose name holds ".tmp-" may be left in the scratch directory after any export.
    for (const auto& entry : fs::directory_iterator(Scratch()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// The sheet of verdicts: each row judged by its own tolerance, and the
// statistics of the rows exported, worked by hand.
TEST_P(SpreadsheetCases, TheVerdictSheetJudgesEveryRowAndSummarisesThem) {
    MeasurementDatabase& db = Db();
    Yes yes;
    // V0 lies outside the V1..V4 range. V3 has no tolerance, so its tolerance and verdict cells
    // stay empty.
    const struct {
        const char* id;
        double ra;
        const char* tolerance;
        const char* verdict;
    } rows[] = {{"V0", 3.0, "Ra 0.8", "more"},  // before the range
                {"V1", 0.5, "Ra 0.8", "pass"},
                {"V2", 0.9, "Ra 0.8", "more"},
                {"V3", 0.7, "", ""},
                {"V4", 0.6, "Ra 0.8", "more"}};
    for (int i = 0; i < 5; ++i) {
        auto m = MakeMeasurement(60, {2026, 6, 1 + i, 8, 0, 0});
        m->KX160Set.Find(ParameterKind::Ra)->value = rows[i].ra;
        db.StoreMeasurement(*m, {rows[i].id, "w", "o", "", rows[i].tolerance}, yes);
    }
    const fs::path out = Scratch() / "verdicts.xlsx";
    ASSERT_TRUE(ExportParameters(db, "V1", "V4", out).ok);
    auto cells = ReadCells(out, nullptr, std::string(kVerdictSheet));
    // The 11 rows are the header, four data rows, a blank row, STATISTICS, the tolerance line,
    // PART, the column header and the Ra row.
    ASSERT_EQ(cells.size(), 11u);
    // Pads or trims every row to 8 cells so rows of unequal length compare.
    for (auto& row : cells) row.resize(8);
    EXPECT_EQ(cells[0], std::vector<std::string>({"ID", "DATETIME", "TOLERANCE", "VERDICT", "", "", "", ""}));
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(cells[i], std::vector<std::string>({rows[i].id, "2026-06-0" + std::to_string(1 + i) + " 08:00:00",
                                                      rows[i].tolerance, rows[i].verdict, "", "", "", ""}));
    }
    EXPECT_EQ(cells[5], std::vector<std::string>(8, ""));
    EXPECT_EQ(cells[6][0], "STATISTICS");
    EXPECT_EQ(cells[6][1], "Tolerance Ra 0.8, the one stored with the rows.");
    EXPECT_EQ(cells[7][1], "Ra 0.8");
    EXPECT_EQ(cells[8][0], "PART");
    // The expected verdicts fit a bound of 0.56: 0.5 passes, while 0.6 and 0.9 give "more".
    EXPECT_EQ(cells[8][1], "pass");  // 0.5 first, under 0.7 x 0.8
    EXPECT_EQ(cells[9], std::vector<std::string>({"PARAMETER", "n", "mean", "s", "min", "max", "Cp", "Cpk"}));
    // 0.5, 0.9, 0.7, 0.6: mean 0.675, s = sqrt(0.0875 / 3), Cpk = (0.8 - 0.675) / 3s.
    const double sd = std::sqrt(0.0875 / 3);
    EXPECT_EQ(cells[10][0], "Ra");
    // n is 4: V3 counts in the statistics even though it has no tolerance of its own.
    EXPECT_EQ(cells[10][1], "4");
    EXPECT_NEAR(std::stod(cells[10][2]), 0.675, 1e-12);
    EXPECT_NEAR(std::stod(cells[10][3]), sd, 1e-12);
    EXPECT_EQ(cells[10][4], "0.5");
    EXPECT_EQ(cells[10][5], "0.9");
    // Cp shows "-" for this tolerance, which has only the upper value 0.8.
    EXPECT_EQ(cells[10][6], "-");
    // (0.8 - 0.675) / (3 × 0.1708) ≈ 0.244.
    EXPECT_NEAR(std::stod(cells[10][7]), 0.125 / (3 * sd), 1e-12);
}

// Each case is named after its engine via EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, SpreadsheetCases, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
}  // namespace rugolens::testing
