// The parameter output, read back with a real reader (python3-openpyxl).
#include "database/SpreadsheetExport.h"
#include "files/DateTimeText.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;

struct Yes final : DatabaseQuestions {
    bool AskYesNo(const std::string&) override { return true; }
};

// The cells of the first sheet, a row a line, cells split by tabs; dates
// as "yyyy-mm-dd hh:mm:ss", numbers in Python's repr, empty cells empty.
// Debian's own Python, where the python3-openpyxl package lives.
std::vector<std::vector<std::string>> ReadCells(const fs::path& xlsx, std::string* title = nullptr) {
    const std::string script =
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(wb.properties.title)\n"
        "for row in wb.active.iter_rows(values_only=True):\n"
        "    print('\\t'.join('' if c is None else c.isoformat(sep=' ') if hasattr(c, 'isoformat') else"
        " repr(c) if isinstance(c, float) else str(c) for c in row))\n";
    const fs::path py = xlsx.parent_path() / "read.py";
    FILE* f = std::fopen(py.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    FILE* p = popen(("/usr/bin/python3 " + py.string() + " " + xlsx.string()).c_str(), "r");
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << "python3-openpyxl could not read " << xlsx;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    if (title) *title = line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t')) cells.push_back(cell);
        if (!line.empty() && line.back() == '\t') cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

class SpreadsheetCases : public EngineTest {};

TEST_P(SpreadsheetCases, TheRangeFromTheFirstToTheEndIdGoesOutCellForCell) {
    MeasurementDatabase& db = Db();
    Yes yes;
    std::vector<std::unique_ptr<TMeasurementRecord>> kept;
    const char* ids[] = {"E1", "E2", "E9", "E3"};
    for (int i = 0; i < 4; ++i) {
        kept.push_back(MakeMeasurement(40 + i, {2026, 6, 1 + i, 8, 15, 30}, static_cast<uint8_t>(i % 3)));
        db.StoreMeasurement(*kept.back(), {ids[i], "w", "o", ""}, yes);
    }
    const fs::path out = Scratch() / "params.xlsx";
    int lastProgress = 0;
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
    ASSERT_EQ(cells.size(), 4u);
    const std::vector<std::string> header = {
        "", "ID", "DATETIME", "CUTOFF", "ACCESS", "RANGE", "FILTER", "UNIT", "Ra", "R3z", "Rv", "Rp", "Rt", "Rz",
        "RS", "Rsk", "RSm", "Rq", "RzJIS", "R3y", "Rku", "Rmax", "Rpc", "Rk", "Rpk", "Rvk", "mr1", "mr2"};
    EXPECT_EQ(cells[0], header);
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
        EXPECT_EQ(row[4], std::to_string(m.Conditions.Access + 1));
        EXPECT_EQ(row[5], range);
        EXPECT_EQ(row[6], filter);
        EXPECT_EQ(row[7], "Metric System");
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(std::stod(row[8 + k]), m.KX160Set.Find(kinds[k])->value) << header[8 + k] << " row " << i;
    }
    EXPECT_EQ(cells[1][5], "±40μm");
    EXPECT_EQ(cells[2][5], "±80μm");
    EXPECT_EQ(cells[1][6], "GAUSS");

    // One row: the header and row 2.
    ASSERT_TRUE(ExportParameters(db, "E9", "E9", out).ok);
    const auto one = ReadCells(out);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1][1], "E9");

    // Wrong IDs write nothing and leave the last workbook as it was.
    EXPECT_EQ(ExportParameters(db, "E1", "nope", out).message, kEndIdError);
    EXPECT_EQ(ExportParameters(db, "nope", "E1", out).message, kFirstIdError);
    EXPECT_EQ(ExportParameters(db, "E3", "E2", out).message, kIdRangeError);
    EXPECT_EQ(ReadCells(out).size(), 2u);
    for (const auto& entry : fs::directory_iterator(Scratch()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Engines, SpreadsheetCases, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
}  // namespace rugolens::testing
