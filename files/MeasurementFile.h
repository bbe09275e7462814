// Saving a measurement as an .SRT image and reading it back into the record.
//
// The record's FileIO object is the staging area in both directions, so bytes
// the program does not interpret travel from the last image read into the next
// one written. An operation that fails leaves the record, FileIO included,
// exactly as it was: the image is read and checked in a copy first and taken
// over only when everything in it could be used.
//
// Errors are FileError (files/FileError.h).
#pragma once

#include <iosfwd>
#include <string>

namespace rugolens {

class TMeasurementRecord;

// Fills FileIO from the record (values, material-ratio curve, conditions, date,
// counts and profile bytes) and writes the image to the stream from position 0,
// leaving the stream at position 0. Throws FileError: BadDate when MeasuredAt
// is no writable date, WriteFailed when the stream refuses the bytes.
void WriteMeasurement(TMeasurementRecord& record, std::ostream& out);

// Reads an image from the stream's position 0 into the record and decodes and
// post-processes its profile; the kind byte is not checked. The values are
// taken in the unit the file states. Sets DataValid. Throws FileError(BadDate)
// when the date text is not "yyyy-mm-dd[ hh:nn:ss]" and ReadFailed when the
// stream fails; the record is then unchanged.
void ReadMeasurement(TMeasurementRecord& record, std::istream& in);

// The named-file forms. Saving builds the whole image before the file is
// created or replaced. Loading reads at most one image's worth of bytes.
void SaveMeasurementFile(TMeasurementRecord& record, const std::string& path);
void LoadMeasurementFile(TMeasurementRecord& record, const std::string& path);

} // namespace rugolens
