// Font tables reach the graphics driver from any font a document carries. Every
// reader must stay inside the table and finish promptly on any bytes.
#include "printer/graphics/FontTables.h"

#include <cstdlib>

using namespace scrivex::driver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TableView table{data, size};

    CharacterMap map = chooseCharacterMap(table);
    for (std::uint32_t c = 0; c < 0x300; ++c) glyphFor(map, static_cast<std::uint16_t>(c));
    for (std::uint16_t c : {0x4E2D, 0x8141, 0xF041, 0xFFFF}) glyphFor(map, c);

    Advances advances{table, table.u16(0), table.u16(2), (size & 1) != 0};
    for (std::uint16_t g : {0, 1, 2, 100, 65535}) advances.width(g);

    VerticalForms fromGsub(table, {});
    VerticalForms fromMort({}, table);
    for (std::uint16_t g : {0, 1, 5, 300, 65535}) {
        fromGsub.apply(g);
        fromMort.apply(g);
    }

    if (auto name = postScriptName(table))
        if (name->size() > 255) std::abort();
    return 0;
}
