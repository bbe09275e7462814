/*
 * Writes a chosen range of stored rows into an .xlsx workbook with libxlsxwriter. The first sheet
 * holds the rows' text fields and parameter values; the second holds per-row verdicts and the
 * selection's statistics. ExportParameters loads all rows, finds the end and first IDs, and builds
 * the workbook in a private temporary folder, writing rows in order with progress reports before
 * WriteVerdicts adds the second sheet. Only after workbook_close succeeds and the file is flushed
 * is it renamed over the target. Each failure after the folder is made removes the temporary file
 * and folder and returns a message.
 */
#include "database/SpreadsheetExport.h"

#include "analysis/Parameters.h"
#include "database/MeasurementDatabase.h"
#include "database/ToleranceVerdicts.h"

#include <QString>

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <array>
#include <optional>
#include <vector>

namespace rugolens {
namespace {

// The value columns of the parameters, in sheet order.
constexpr std::array<std::string_view, 20> kValueColumns = {
    "ra", "r3z", "rv", "rp", "rt", "rz", "rs", "rsk", "rsm", "rq",
    "rzjis", "ry", "Rku", "rmax", "rpc", "rk", "rpk", "rvk", "mr1", "mr2"};

// The headers of the parameter columns: the labels the tester's own set
// gives these parameters.
std::vector<std::string> ParameterHeaders() {
    using K = ParameterKind;
    // Must name the same parameters in the same order as kValueColumns, because headers and values
    // are both written by position from column 8.
    static constexpr K kinds[] = {K::Ra,  K::R3z,   K::Rv,  K::Rp,  K::Rt,   K::Rz,  K::S,
                                  K::Sk,  K::Sm,    K::Rq,  K::RzJIS, K::Ryy, K::Rku, K::Rmax,
                                  K::Rpc, K::Rk,    K::Rpk, K::Rvk, K::mr1,  K::mr2};
    const TKX160parameters set;
    std::vector<std::string> headers;
    // Find's result is dereferenced unchecked, so every kind listed here has to be in the set.
    for (K k : kinds) headers.push_back(set.Find(k)->label);
    return headers;
}

// Returns the first row whose ID matches, ignoring case; a row without an ID never matches.
// Example: "ab12" finds a row stored as "AB12".
std::optional<size_t> FindId(const std::vector<DataRow>& rows, const std::string& id) {
    const QString wanted = QString::fromStdString(id);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id && QString::fromStdString(*rows[i].id).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return std::nullopt;
}

// The sheet of verdicts and statistics of rows[begin .. end].
void WriteVerdicts(lxw_workbook* book, lxw_format* dateFormat, const std::vector<DataRow>& rows, size_t begin,
                   size_t end) {
    // Added only after every row of the first sheet has been written. Both loops write their rows
    // in increasing order, as constant-memory mode needs.
    lxw_worksheet* sheet = workbook_add_worksheet(book, kVerdictSheet.data());
    worksheet_set_column(sheet, 0, 0, 14, nullptr);
    worksheet_set_column(sheet, 1, 1, 19, nullptr);
    worksheet_set_column(sheet, 2, 2, 24, nullptr);
    // An empty string leaves the cell blank instead of writing an empty text cell.
    const auto text = [&](lxw_row_t r, lxw_col_t c, const std::string& s) {
        if (!s.empty()) worksheet_write_string(sheet, r, c, s.c_str(), nullptr);
    };
    // Undefined statistics (not finite) are written as "-" so they cannot be taken for zero.
    const auto number = [&](lxw_row_t r, lxw_col_t c, double v) {
        if (std::isfinite(v)) worksheet_write_number(sheet, r, c, v, nullptr);
        else worksheet_write_string(sheet, r, c, "-", nullptr);
    };
    lxw_col_t col = 0;
    for (const char* h : {"ID", "DATETIME", "TOLERANCE", "VERDICT"}) text(0, col++, h);
    std::vector<StoredValues> values;
    lxw_row_t r = 1;
    // Rows begin to end, inclusive, go to sheet rows 1 onwards. values collects each row's stored
    // values for the summary below.
    for (size_t i = begin; i <= end; ++i, ++r) {
        const DataRow& row = rows[i];
        values.push_back(ValuesOf(row));
        text(r, 0, row.id.value_or(""));
        if (row.dateTime) worksheet_write_number(sheet, r, 1, *row.dateTime, dateFormat);
        text(r, 2, row.tolerance.value_or(""));
        // The verdict cell stays blank when the row has no readable tolerance.
        if (const std::optional<Verdict> v = RowVerdict(values.back())) text(r, 3, VerdictName(*v));
    }

    // The collected values are moved into the summary, which re-sorts them by date, so the
    // statistics can follow a different order from the rows listed above.
    const SelectionSummary summary = SummariseSelection(std::move(values));
    // Leaves one empty row between the per-row verdicts and the statistics.
    ++r;
    text(r, 0, "STATISTICS");
    text(r++, 1, summary.note);
    text(r, 0, "TOLERANCE");
    text(r++, 1, summary.tolerance);
    if (summary.verdict) {
        text(r, 0, "PART");
        text(r, 1, VerdictName(summary.verdict->Result));
        // The extra count appears only when the verdict asks for more measurements.
        if (summary.verdict->Result == Verdict::More)
            text(r, 2, "measure " + std::to_string(summary.verdict->More) + " more");
        ++r;
    }
    col = 0;
    for (const char* h : {"PARAMETER", "n", "mean", "s", "min", "max", "Cp", "Cpk"}) text(r, col++, h);
    ++r;
    for (const ParameterSummary& p : summary.parameters) {
        text(r, 0, p.parameter);
        // n is written as a number even when it is zero.
        worksheet_write_number(sheet, r, 1, p.summary.N, nullptr);
        number(r, 2, p.summary.Mean);
        number(r, 3, p.summary.S);
        number(r, 4, p.summary.Min);
        number(r, 5, p.summary.Max);
        number(r, 6, p.capability.Cp);
        number(r, 7, p.capability.Cpk);
        ++r;
    }
}

}  // namespace

ExportResult ExportParameters(MeasurementDatabase& db, const std::string& first, const std::string& last,
                              const std::filesystem::path& out,
                              const std::function<void(int done, int total)>& progress) {
    ExportResult result;
    // The range is chosen by position in this list of every row, so first and last are inclusive
    // indices into it.
    const std::vector<DataRow> rows = db.AllRows();
    // The end ID is checked first, so when both IDs are unknown the end ID's message is the one
    // given.
    const std::optional<size_t> end = FindId(rows, last);
    if (!end) {
        result.message = kEndIdError;
        return result;
    }
    const std::optional<size_t> begin = FindId(rows, first);
    if (!begin) {
        result.message = kFirstIdError;
        return result;
    }
    // Equal indices are allowed and export a single row.
    if (*end < *begin) {
        result.message = kIdRangeError;
        return result;
    }

    // The workbook library writes to a path it opens itself, so it gets one
    // in a private folder beside the target: made with an unguessable name
    // and mode 0700, so nobody else can put a file or a link in its way.
    // Only the finished workbook is renamed over the target.
    const std::filesystem::path folder = out.parent_path().empty() ? std::filesystem::path(".") : out.parent_path();
    std::string privateFolder = (folder / ("." + out.filename().string() + ".tmp-XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the path is held in a mutable
    // std::string.
    if (!mkdtemp(privateFolder.data())) {
        result.message = "The workbook " + out.string() + " cannot be written (" + std::strerror(errno) + ").";
        return result;
    }
    const std::filesystem::path temporary = std::filesystem::path(privateFolder) / "workbook.xlsx";
    // Removes the workbook, then the folder, ignoring errors. This runs after failures and after a
    // rename has already moved the workbook away.
    const auto removeTemporary = [&] {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        std::filesystem::remove(privateFolder, ignored);
    };
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out as they are written
    lxw_workbook* book = workbook_new_opt(temporary.c_str(), &options);
    if (!book) {
        removeTemporary();
        result.message = "The workbook " + out.string() + " cannot be written.";
        return result;
    }
    lxw_doc_properties properties{};
    properties.title = const_cast<char*>(kWorkbookTitle.data());
    workbook_set_properties(book, &properties);
    // The first sheet gets no name of its own, so the library gives it its default one.
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");

    // Column 0 stays empty. ID goes in column 1, these headers in columns 2 to 7, and the
    // parameter headers from column 8.
    static const char* const kTextHeaders[] = {"DATETIME", "CUTOFF", "ACCESS", "RANGE", "FILTER", "UNIT"};
    worksheet_write_string(sheet, 0, 1, "ID", nullptr);
    lxw_col_t col = 2;
    for (const char* h : kTextHeaders) worksheet_write_string(sheet, 0, col++, h, nullptr);
    for (const std::string& h : ParameterHeaders()) worksheet_write_string(sheet, 0, col++, h.c_str(), nullptr);
    worksheet_set_column(sheet, 2, 2, 19, nullptr);

    const auto text = [&](lxw_row_t r, lxw_col_t c, const std::optional<std::string>& s) {
        if (s) worksheet_write_string(sheet, r, c, s->c_str(), nullptr);
    };
    // total is the inclusive count: begin 3 and end 7 give 5 progress steps.
    const int total = static_cast<int>(*end - *begin + 1);
    lxw_row_t r = 1;
    for (size_t i = *begin; i <= *end; ++i, ++r) {
        const DataRow& row = rows[i];
        text(r, 1, row.id);
        if (row.dateTime) worksheet_write_number(sheet, r, 2, *row.dateTime, dateFormat);
        text(r, 3, row.cutoff);
        text(r, 4, row.access);
        text(r, 5, row.range);
        text(r, 6, row.filter);
        text(r, 7, row.unitSystem);
        col = 8;
        for (std::string_view column : kValueColumns) {
            // A parameter the row lacks leaves its cell blank, while col still advances so the
            // later values keep their columns.
            if (const std::optional<double> v = row.Parameter(column)) worksheet_write_number(sheet, r, col, *v, nullptr);
            ++col;
        }
        ++result.rows;
        if (progress) progress(result.rows, total);
    }
    WriteVerdicts(book, dateFormat, rows, *begin, *end);
    // The .xlsx file is assembled here, so errors in building and writing it are reported at this
    // point.
    const lxw_error error = workbook_close(book);
    std::error_code ec;
    if (error != LXW_NO_ERROR) {
        removeTemporary();
        result.message = "The workbook " + out.string() + " cannot be written (" + lxw_strerror(error) + ").";
        result.rows = 0;
        return result;
    }
    // On the disk before it replaces anything.
    if (const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        if (::fsync(fd) != 0) ec.assign(errno, std::generic_category());
        ::close(fd);
    } else {
        ec.assign(errno, std::generic_category());
    }
    // The temporary folder sits in the target's folder, so this is a rename within one file
    // system: readers see either the old file or the complete new one.
    if (!ec) std::filesystem::rename(temporary, out, ec);
    if (!ec) {
        // Syncing the folder makes the rename itself durable. A failure here is not reported,
        // because the new file is already in place.
        if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    removeTemporary();
    // rows is reset so that a failed export reports no rows written.
    if (ec) {
        result.message = "The workbook " + out.string() + " cannot be written (" + ec.message() + ").";
        result.rows = 0;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace rugolens
