// The capability answers and printer events, read back from the bytes written:
// what an application sizes its buffers and dialogs from must agree with the
// settings record the driver hands out and with the papers as they are.
#include "printer/interface/DeviceCapabilities.h"
#include "printer/interface/PaperTable.h"
#include "printer/interface/PdfDevMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

using namespace scrivex;

namespace {

std::uint32_t ask(std::uint32_t capability, void* output = nullptr) {
    return DrvDeviceCapabilities(nullptr, u"Scrivex", capability, output, nullptr);
}

template <typename T>
std::vector<T> answer(std::uint32_t capability, std::size_t valuesPerEntry = 1) {
    std::uint32_t count = ask(capability);
    // One byte past the answer shows that nothing more is written.
    std::vector<unsigned char> bytes(count * valuesPerEntry * sizeof(T) + 1, 0xAB);
    EXPECT_EQ(ask(capability, bytes.data()), count);
    EXPECT_EQ(bytes.back(), 0xAB) << "capability " << capability;
    std::vector<T> values(count * valuesPerEntry);
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// An application allocates the settings record from DC_SIZE and DC_EXTRA and
// offers what DC_FIELDS announces: the driver's own default record must fit
// those answers.
TEST(DeviceCapabilities, AgreeWithTheDefaultSettingsRecord) {
    PdfDevMode record;
    DefaultDevMode(record);
    const PublicDevMode& dm = record.dm;
    EXPECT_EQ(ask(DC_SIZE), dm.dmSize);
    EXPECT_EQ(ask(DC_EXTRA), dm.dmDriverExtra);
    EXPECT_EQ(ask(DC_SIZE) + ask(DC_EXTRA), sizeof(PdfDevMode));
    EXPECT_EQ(ask(DC_VERSION), dm.dmSpecVersion);
    EXPECT_EQ(ask(DC_DRIVER), dm.dmDriverVersion);
    // Every field the record fills is one the driver says it supports.
    EXPECT_EQ(dm.dmFields & ~ask(DC_FIELDS), 0u);
    for (std::uint32_t field : {DM_ORIENTATION, DM_PAPERSIZE, DM_PRINTQUALITY})
        EXPECT_NE(ask(DC_FIELDS) & field, 0u) << field;

    const auto papers = answer<std::uint16_t>(DC_PAPERS);
    EXPECT_NE(std::find(papers.begin(), papers.end(), dm.dmPaperSize), papers.end());
    const auto resolutions = answer<std::uint32_t>(DC_ENUMRESOLUTIONS, 2);
    EXPECT_NE(std::find(resolutions.begin(), resolutions.end(), static_cast<std::uint32_t>(dm.dmPrintQuality)),
              resolutions.end());
    EXPECT_GE(ask(DC_COPIES), static_cast<std::uint32_t>(dm.dmCopies));
}

// The three paper lists are read side by side: same length, entry i of each
// the same paper, and the sizes are the papers' own (tenths of a millimetre).
TEST(DeviceCapabilities, PaperListsDescribeTheSamePapers) {
    const auto codes = answer<std::uint16_t>(DC_PAPERS);
    const auto sizes = answer<std::int32_t>(DC_PAPERSIZE, 2);
    const auto names = answer<char16_t>(DC_PAPERNAMES, PaperNameUnits);
    ASSERT_EQ(ask(DC_PAPERSIZE), codes.size());
    ASSERT_EQ(ask(DC_PAPERNAMES), codes.size());
    struct Paper {
        std::u16string name;
        std::uint16_t code;
        std::int32_t width, height;
    };
    const Paper known[] = {
        {u"A4", 9, 2100, 2970},    {u"Letter", 1, 2159, 2794}, {u"Legal", 5, 2159, 3556},
        {u"A3", 8, 2970, 4200},    {u"A5", 11, 1480, 2100},    {u"EnvDL", 27, 1100, 2200},
        {u"EnvC5", 28, 1620, 2290}, {u"Executive", 7, 1842, 2667},
    };
    for (const Paper& paper : known) {
        SCOPED_TRACE(std::string(paper.name.begin(), paper.name.end()));
        const auto at = std::find(codes.begin(), codes.end(), paper.code);
        ASSERT_NE(at, codes.end());
        const std::size_t i = static_cast<std::size_t>(at - codes.begin());
        EXPECT_EQ(std::u16string(names.data() + i * PaperNameUnits), paper.name);
        EXPECT_EQ(sizes[2 * i], paper.width);
        EXPECT_EQ(sizes[2 * i + 1], paper.height);
        // The graphics driver finds the same paper by its code.
        ASSERT_NE(findPaper(paper.code), nullptr);
        EXPECT_EQ(findPaper(paper.code)->width, paper.width);
    }
    // Codes name one paper each; only the user-defined size has none (0).
    std::set<std::uint16_t> seen;
    for (std::uint16_t code : codes) {
        if (code == 0) continue;
        EXPECT_TRUE(seen.insert(code).second) << "paper code " << code << " twice";
    }
    // Every name is terminated inside its slot.
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(names[(i + 1) * PaperNameUnits - 1], u'\0') << i;
    EXPECT_EQ(findPaper(256), nullptr);
}

TEST(DeviceCapabilities, ResolutionsBinsFilesAndWhatIsNotSupported) {
    // Square resolutions, lowest first.
    const auto resolutions = answer<std::uint32_t>(DC_ENUMRESOLUTIONS, 2);
    ASSERT_FALSE(resolutions.empty());
    for (std::size_t i = 0; i < resolutions.size(); i += 2) EXPECT_EQ(resolutions[i], resolutions[i + 1]);
    for (std::size_t i = 2; i < resolutions.size(); i += 2) EXPECT_GT(resolutions[i], resolutions[i - 2]);
    EXPECT_EQ(answer<std::uint16_t>(DC_BINS), std::vector<std::uint16_t>{256});
    const auto binNames = answer<char16_t>(DC_BINNAMES, BinNameUnits);
    EXPECT_EQ(std::u16string(binNames.data()), u"AUTO");
    // No files to install with the driver: an empty list, and an empty string written.
    char16_t files[FileNameUnits];
    std::fill(std::begin(files), std::end(files), u'x');
    EXPECT_EQ(ask(DC_FILEDEPENDENCIES, files), 0u);
    EXPECT_EQ(files[0], 0);
    EXPECT_EQ(ask(DC_DUPLEX), 0u);
    // Codes the driver does not know, and the high bits that select nothing.
    for (std::uint32_t capability : {0u, 19u, 0xFFFFu})
        EXPECT_EQ(ask(capability), CapabilityUnsupported) << capability;
    EXPECT_EQ(ask(0x10000u | DC_PAPERS), ask(DC_PAPERS));
}

TEST(PrinterEvents, EveryEventSucceeds) {
    for (std::int32_t event : std::initializer_list<std::int32_t>{PRINTER_EVENT_DELETE, PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_CACHE_REFRESH,
                                                                  PRINTER_EVENT_ADD_CONNECTION, 99})
        EXPECT_EQ(DrvPrinterEvent(u"Scrivex PDF", event, 0, 0), 1) << event;
}

}  // namespace
