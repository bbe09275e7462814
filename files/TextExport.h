// The "[TXTPDA]" text export and the wave-data export: plain text for other
// programs to read, GBK bytes, every line ended by CR LF. The program never
// reads these files back.
//
// The exports are built completely in memory before a file is touched, so an
// export that fails (a profile value out of range, a date that cannot be
// written) leaves no file behind.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rugolens {

class TMeasurementRecord;

inline constexpr size_t kTxtValueCount = 19;
// The keys of the value lines, in file order.
inline constexpr std::array<std::string_view, kTxtValueCount> kTxtValueKeys = {
    "Ra", "Rz", "Rt", "Rq",  "Rp",  "Rku", "Rsk", "Rpc", "Rv", "R3z",
    "R3y", "Rz(jis)", "Rs", "Rsm", "Rk", "Rpk", "Rvk", "Mr1", "Mr2",
};
inline constexpr size_t kWaveDataLines = 4096;

// What the text export shows, taken from the record.
struct TTxtExport {
    double MeasuredAt = 0.0;       // days since 1899-12-30
    std::string Cutoff;            // condition texts, UTF-8 ("0.8mm", "±40μm" ...)
    std::string Access;
    std::string Filter;
    std::string Range;
    double SampleSpacing = 0.0;    // mm or mil between two samples
    int32_t EvaluationCount = 0;   // profile lines; none when 0 or below
    std::array<double, kTxtValueCount> Values{}; // in the order of kTxtValueKeys
    std::span<const double> RoughnessSamples;    // in the record's height unit
};

// A number the way the exports write it: the shortest decimal form of the value
// rounded to 15 significant digits; exponent form ("1.5E-7", "2E20") only below
// 0.00001 or from 1E15 on; always "." as decimal separator, whatever the
// process locale, so other programs read the files the same everywhere.
// NaN and infinities give "NAN", "INF", "-INF".
std::string FormatGeneral(double value);

// A profile height as hundredths of its unit, rounded to the nearest integer,
// ties to even (-0.125 gives -12). Throws FileError(OutOfRange) when the result
// is not a number or does not fit in 32 bits.
int32_t ProfileHundredths(double height);

// The name the export writes to: ".txt" is appended unless the name already
// ends exactly in ".txt" (so "a.TXT" becomes "a.TXT.txt").
std::string TxtFileName(std::string_view name);

// The text export's bytes. Throws FileError (OutOfRange for a profile value or
// an EvaluationCount beyond the samples, BadDate for an unwritable date).
std::string BuildTxtExport(const TTxtExport& data);
// The wave-data bytes: the first 4096 samples, one decimal integer a line.
// Throws FileError(OutOfRange) when fewer samples are given.
std::string BuildWaveData(std::span<const int32_t> firstChannel);

// The record's side of the exports.
TTxtExport TxtExportOf(const TMeasurementRecord& record);
// Build the export of the record and write it to TxtFileName(name), replacing
// an existing file. Return the path written. Throw FileError; when building
// fails no file is created.
std::string SaveTxtExport(const TMeasurementRecord& record, std::string_view name);
std::string SaveWaveData(const TMeasurementRecord& record, std::string_view name);

} // namespace rugolens
