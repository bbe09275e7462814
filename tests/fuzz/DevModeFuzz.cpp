// Settings records come from the spooler's store and from any application's
// DEVMODE. Merging, converting and repairing any bytes must stay inside the
// buffers and always leave a record the driver can print with.
#include "printer/interface/PdfDevMode.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace scrivex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckPrintable(const PdfDevMode& r) {
    Check(r.dm.dmPrintQuality > 0);
    Check(r.dm.dmScale > 0);
    Check(ValidateSettings(r.settings));
    for (int i = 0; i < kPoolEntryCount; ++i) {
        auto e = static_cast<PoolEntry>(i);
        if (kindOf(e) == StringKind::Ansi) Check(PoolAnsi(r.settings, e).size() < kPoolSize);
        else if (kindOf(e) == StringKind::MultiUtf16) Check(PoolMultiString(r.settings, e).size() >= 2);
        else Check(PoolString(r.settings, e).size() < kPoolSize / 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a caller's DEVMODE applied to the defaults.
    std::vector<std::uint8_t> input(data, data + size);
    PdfDevMode merged;
    DefaultDevMode(merged);
    MergeDevMode(input.data(), input.size(), merged);
    CheckPrintable(merged);
    Check(SetPoolString(merged.settings, PoolEntry::Title, u"fuzzed title"));
    CheckPrintable(merged);

    // The bytes converted into a record of ours.
    PdfDevMode converted;
    DefaultDevMode(converted);
    std::size_t copied = ConvertDevMode(input.data(), input.size(), &converted, sizeof converted);
    Check(copied <= sizeof converted);
    Check(converted.dm.dmSize == kPublicSize && converted.dm.dmDriverExtra == kPrivateSize);
    RepairDevMode(converted);
    CheckPrintable(converted);

    // The bytes as a stored record, repaired before use.
    PdfDevMode stored;
    DefaultDevMode(stored);
    std::memcpy(&stored, data, std::min(size, sizeof stored));
    RepairDevMode(stored);
    CheckPrintable(stored);
    Check(RepairDevMode(stored));
    return 0;
}
