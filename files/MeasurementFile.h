// Saving a measurement as an .SRT image and reading it back into the record.
//
// The record's FileImage (a TKX150FileIO) is the staging area in both
// directions, so bytes the program does not interpret travel from the last
// image read into the next one written. An operation that fails leaves the
// record, FileImage included, exactly as it was: the image is read and checked
// in a copy first and taken over only when everything in it could be used.
//
// Errors are FileError (files/FileError.h).
#pragma once

#include <iosfwd>
#include <string>

namespace rugolens {

class TMeasurementRecord;

// Fills FileImage from the record (values, material-ratio curve, conditions,
// date, counts and profile bytes) and writes the image to the stream from
// position 0, leaving the stream at position 0. Throws FileError: BadDate when MeasuredAt
// is no writable date, WriteFailed when the stream refuses the bytes.
void WriteMeasurement(TMeasurementRecord& record, std::ostream& out);

// Reads an image from the stream's position 0 into the record and decodes and
// post-processes its profile; the kind byte is not checked. The values are
// taken in the unit the file states. Sets DataValid. A broken image is refused
// and the record is then unchanged: FileError Truncated when the image ends
// inside its header or profile, OutOfRange for counts that cannot be decoded,
// BadDate when the date text is not "yyyy-mm-dd[ hh:nn:ss]", ReadFailed when
// the stream fails. The error's context says plainly what is wrong ("its date
// "06.05.2024" is not of the form ..."), bytes that are no text shown as \xHH.
void ReadMeasurement(TMeasurementRecord& record, std::istream& in);

// The named-file forms. Saving builds the whole image before the file is
// created or replaced, and replaces it only once the new one is complete.
// Loading reads at most one image's worth of bytes; its errors read
// "Cannot open the measurement file (<what is wrong>): <path>".
void SaveMeasurementFile(TMeasurementRecord& record, const std::string& path);
void LoadMeasurementFile(TMeasurementRecord& record, const std::string& path);

} // namespace rugolens
