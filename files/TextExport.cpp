#include "files/TextExport.h"

#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/FileBytes.h"
#include "files/FileError.h"
#include "platform/Encoding.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace rugolens {
namespace {

constexpr std::string_view kEol = "\r\n";

void Line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += value;
    out += kEol;
}

} // namespace

std::string FormatGeneral(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";

    // 15 significant digits: "d.ddddddddddddddde±x"; to_chars ignores the locale.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::scientific, 14);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole);
            out += '.';
            out += digits.substr(whole);
        }
    }
    return out;
}

int32_t ProfileHundredths(double height) {
    const double x = height * 100;
    // Ties go to the even neighbour, independent of the FPU's rounding mode.
    const double below = std::floor(x);
    const double frac = x - below;
    double r = below;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(below, 2.0) != 0))
        r = below + 1;
    if (!(r >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          r <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        throw FileError(FileErrorCode::OutOfRange, FormatGeneral(height),
                        "A profile value is out of the range of the export");
    return static_cast<int32_t>(r);
}

std::string TxtFileName(std::string_view name) {
    std::string out(name);
    if (!name.ends_with(".txt"))
        out += ".txt";
    return out;
}

std::string BuildTxtExport(const TTxtExport& d) {
    if (d.EvaluationCount > 0 && static_cast<size_t>(d.EvaluationCount) > d.RoughnessSamples.size())
        throw FileError(FileErrorCode::OutOfRange,
                        "EvaluationCount " + std::to_string(d.EvaluationCount),
                        "More profile values are to be exported than the measurement holds");
    std::string out;
    Line(out, "[TXTPDA]", "");
    Line(out, "DATE=", FormatDateTime(d.MeasuredAt));
    Line(out, "CUTOFF=", d.Cutoff);
    Line(out, "ACCESS=", d.Access);
    Line(out, "FILTER=", d.Filter);
    Line(out, "RANGE=", d.Range);
    Line(out, "RES=", FormatGeneral(d.SampleSpacing));
    Line(out, "CNT=", std::to_string(d.EvaluationCount));
    Line(out, "[VALUES]", "");
    for (size_t i = 0; i < kTxtValueCount; ++i) {
        std::string key(kTxtValueKeys[i]);
        key += '=';
        Line(out, key, FormatGeneral(d.Values[i]));
    }
    Line(out, "[PROFILE]", "");
    for (int32_t i = 0; i < d.EvaluationCount; ++i)
        Line(out, "", std::to_string(ProfileHundredths(d.RoughnessSamples[static_cast<size_t>(i)])));
    return Utf8ToGbk(out);
}

std::string BuildWaveData(std::span<const int32_t> firstChannel) {
    if (firstChannel.size() < kWaveDataLines)
        throw FileError(FileErrorCode::OutOfRange, std::to_string(firstChannel.size()) + " samples",
                        "The wave data needs 4096 samples");
    std::string out;
    out.reserve(kWaveDataLines * 8);
    for (size_t i = 0; i < kWaveDataLines; ++i)
        Line(out, "", std::to_string(firstChannel[i]));
    return out;
}

TTxtExport TxtExportOf(const TMeasurementRecord& record) {
    TTxtExport d;
    d.MeasuredAt = record.MeasuredAt;
    record.CutoffText(d.Cutoff);
    record.AccessText(d.Access);
    record.FilterText(d.Filter);
    record.RangeText(d.Range);
    d.SampleSpacing = record.SampleSpacing();
    d.EvaluationCount = record.EvaluationCount;
    // The ISO set's entries, found by class: their names change with propagation.
    static constexpr ParameterKind kKinds[kTxtValueCount] = {
        ParameterKind::Ra,  ParameterKind::Rz,  ParameterKind::Rt,    ParameterKind::Rq,
        ParameterKind::Rp,  ParameterKind::Rku, ParameterKind::Sk,    ParameterKind::Rpc,
        ParameterKind::Rv,  ParameterKind::R3z, ParameterKind::Ryy,   ParameterKind::RzJIS,
        ParameterKind::S,   ParameterKind::Sm,  ParameterKind::Rk,    ParameterKind::Rpk,
        ParameterKind::Rvk, ParameterKind::mr1, ParameterKind::mr2,
    };
    for (size_t i = 0; i < kTxtValueCount; ++i) {
        const Tparameter* p = record.ISOSet.Find(kKinds[i]);
        d.Values[i] = p ? p->value : 0.0;
    }
    d.RoughnessSamples = std::span<const double>(record.RoughnessSamples);
    return d;
}

std::string SaveTxtExport(const TMeasurementRecord& record, std::string_view name) {
    const std::string bytes = BuildTxtExport(TxtExportOf(record));
    const std::string path = TxtFileName(name);
    WriteFileBytes(path, bytes);
    return path;
}

std::string SaveWaveData(const TMeasurementRecord& record, std::string_view name) {
    const std::string bytes = BuildWaveData(std::span<const int32_t>(record.RawSamples));
    const std::string path = TxtFileName(name);
    WriteFileBytes(path, bytes);
    return path;
}

} // namespace rugolens
