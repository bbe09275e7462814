// The one error type of the files layer: a code the caller can act on, the
// path or field it concerns, and a message fit for the user's error box.
#pragma once

#include <stdexcept>
#include <string>

namespace rugolens {

enum class FileErrorCode {
    OpenFailed,    // the file could not be opened for reading
    CreateFailed,  // the file could not be created or replaced
    ReadFailed,    // reading from an opened file failed
    WriteFailed,   // writing to a stream or file failed
    BadDate,       // a date text is not "yyyy-mm-dd[ hh:nn:ss]", or a date cannot be written
    OutOfRange,    // a value or count does not fit where it has to go
    Truncated,     // the file ends before the image it starts is complete
};

class FileError : public std::runtime_error {
public:
    FileError(FileErrorCode code, std::string context, const std::string& message)
        : std::runtime_error(context.empty() ? message : message + ": " + context),
          code_(code), context_(std::move(context)) {}

    FileErrorCode code() const noexcept { return code_; }
    // The path, field or text the error is about; may be empty.
    const std::string& context() const noexcept { return context_; }

private:
    FileErrorCode code_;
    std::string context_;
};

} // namespace rugolens
