// The capability answers and printer events, read back from the bytes written.
#include "printer/interface/DeviceCapabilities.h"
#include "printer/interface/PaperTable.h"

#include <gtest/gtest.h>

#include <cstring>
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

TEST(DeviceCapabilities, ValuesWithoutOutput) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {DC_FIELDS, 0x14E1F}, {DC_PAPERS, 42},      {DC_PAPERSIZE, 42},   {DC_MINEXTENT, 0},
        {DC_MAXEXTENT, 0xFFFFFFFF}, {DC_BINS, 1},   {DC_DUPLEX, 0},       {DC_SIZE, 220},
        {DC_EXTRA, 4332},     {DC_VERSION, 0x401},  {DC_DRIVER, 0x400},   {DC_BINNAMES, 1},
        {DC_ENUMRESOLUTIONS, 5}, {DC_FILEDEPENDENCIES, 0}, {DC_TRUETYPE, 6}, {DC_PAPERNAMES, 42},
        {DC_ORIENTATION, 90}, {DC_COPIES, 1},       {0, 0xFFFFFFFF},      {19, 0xFFFFFFFF},
        {0x10000 | DC_PAPERS, 42},  // only the low 16 bits select the capability
    };
    for (const auto& [capability, expected] : cases) EXPECT_EQ(ask(capability), expected) << capability;
}

TEST(DeviceCapabilities, PaperListsFollowTheTable) {
    auto codes = answer<std::uint16_t>(DC_PAPERS);
    auto sizes = answer<std::int32_t>(DC_PAPERSIZE, 2);
    auto names = answer<char16_t>(DC_PAPERNAMES, PaperNameUnits);
    ASSERT_EQ(codes.size(), 42u);
    for (std::size_t i = 0; i < 42; ++i) {
        EXPECT_EQ(codes[i], PaperTable[i].code);
        EXPECT_EQ(sizes[2 * i], PaperTable[i].width);
        EXPECT_EQ(sizes[2 * i + 1], PaperTable[i].height);
        EXPECT_EQ(std::u16string(names.data() + i * PaperNameUnits), PaperTable[i].name);
    }
    EXPECT_EQ(codes[2], 9);  // A4
    EXPECT_EQ(std::u16string(names.data() + 41 * PaperNameUnits), u"User Define");
    EXPECT_EQ(codes[41], 0);
    EXPECT_EQ(findPaper(9)->width, 2100);
    EXPECT_EQ(findPaper(256), nullptr);
}

TEST(DeviceCapabilities, ResolutionsBinsAndFiles) {
    EXPECT_EQ(answer<std::uint32_t>(DC_ENUMRESOLUTIONS, 2),
              (std::vector<std::uint32_t>{150, 150, 300, 300, 600, 600, 1200, 1200, 2400, 2400}));
    EXPECT_EQ(answer<std::uint16_t>(DC_BINS), std::vector<std::uint16_t>{256});
    auto binNames = answer<char16_t>(DC_BINNAMES, BinNameUnits);
    EXPECT_EQ(std::u16string(binNames.data()), u"AUTO");

    char16_t files[FileNameUnits];
    std::fill(std::begin(files), std::end(files), u'x');
    EXPECT_EQ(ask(DC_FILEDEPENDENCIES, files), 0u);
    EXPECT_EQ(files[0], 0);
}

TEST(PrinterEvents, EveryEventSucceeds) {
    for (std::int32_t event : std::initializer_list<std::int32_t>{PRINTER_EVENT_DELETE, PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_CACHE_REFRESH,
                               PRINTER_EVENT_ADD_CONNECTION, 99})
        EXPECT_EQ(DrvPrinterEvent(u"Scrivex PDF", event, 0, 0), 1) << event;
}

}  // namespace
