// The virtual printer's papers: code (a DMPAPER value), form name, and portrait
// size in tenths of a millimetre. The graphics driver and the interface driver
// read this one table, so the sizes they report always agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace scrivex {

struct PaperRow {
    std::int32_t code;
    const char16_t* name;
    std::int32_t width;
    std::int32_t height;
};

// The 42 papers in the order they are offered, then the closing row (code 0,
// empty name) at which every walk over the table stops.
inline constexpr std::array<PaperRow, 43> PaperTable{{
    {1, u"Letter", 2159, 2794},
    {5, u"Legal", 2159, 3556},
    {9, u"A4", 2100, 2970},
    {24, u"Csheet", 4318, 5588},
    {25, u"Dsheet", 5588, 8636},
    {26, u"Esheet", 8636, 11176},
    {2, u"LetterSmall", 2159, 2794},
    {3, u"Tabloid", 2794, 4318},
    {4, u"Ledger", 4318, 2794},
    {6, u"Statement", 1397, 2159},
    {7, u"Executive", 1842, 2667},
    {8, u"A3", 2970, 4200},
    {10, u"A4Small", 2100, 2970},
    {11, u"A5", 1480, 2100},
    {12, u"B4", 2500, 3540},
    {13, u"B5", 1820, 2570},
    {14, u"Folio", 2159, 3302},
    {15, u"Quarto", 2150, 2750},
    {16, u"10X14", 2540, 3556},
    {17, u"11X17", 2794, 4318},
    {18, u"Note", 2159, 2794},
    {19, u"Env9", 984, 2254},
    {20, u"Env10", 1048, 2413},
    {21, u"Env11", 1143, 2635},
    {22, u"Env12", 1207, 2794},
    {23, u"Env14", 1270, 2921},
    {27, u"EnvDL", 1100, 2200},
    {28, u"EnvC5", 1620, 2290},
    {29, u"EnvC3", 3240, 4580},
    {30, u"EnvC4", 2290, 3240},
    {31, u"EnvC6", 1140, 1620},
    {32, u"EnvC65", 1140, 2290},
    {33, u"EnvB4", 2500, 3530},
    {34, u"EnvB5", 1760, 2500},
    {35, u"EnvB6", 1760, 1250},
    {36, u"EnvItaly", 1100, 2300},
    {37, u"EnvMonarch", 984, 1905},
    {38, u"EnvPersonal", 921, 1651},
    {39, u"FanfoldUS", 3778, 2794},
    {40, u"FanfoldSTDGerman", 2159, 3048},
    {41, u"FanfoldLGLGerman", 2159, 3302},
    {0, u"User Define", 2100, 2970},
    {0, u"", 0, 0},
}};

// Number of papers before the closing row.
inline constexpr std::size_t PaperCount = PaperTable.size() - 1;

// The row of a paper code, or null when the table has none.
constexpr const PaperRow* findPaper(std::int32_t code) {
    for (std::size_t i = 0; i < PaperCount; ++i)
        if (PaperTable[i].code == code) return &PaperTable[i];
    return nullptr;
}

}  // namespace scrivex
