/*
 * Reads the tables that text output needs from raw font bytes, all through TableView, whose u16,
 * u32 and sub give zero or an empty view instead of reading past the end. findTable locates a
 * table through the engine, and its views feed the other readers. chooseCharacterMap picks a
 * Windows cmap subtable, which glyphFor and glyphsFor use to map codes through formats 4 and 2.
 * Advances::width scales hmtx advances to thousandths of an em, and postScriptName reads name id
 * 6. VerticalForms is the only reader with state: its constructor builds a sorted pair list from
 * GSUB or mort, and apply searches that list.
 */
#include "printer/graphics/FontTables.h"

#include "pdfengine/Scrivex1.h"
#include "printer/ddi/Ddi.h"

#include <algorithm>

namespace scrivex::driver {

std::uint16_t TableView::u16(std::size_t at) const {
    // The test at > size comes first so that size - at cannot wrap, which avoids the overflow that
    // at + 2 could cause. Any read that is partly outside the view, or any read on a null view,
    // returns 0.
    if (!data || at > size || size - at < 2) return 0;
    return static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
}

std::uint32_t TableView::u32(std::size_t at) const {
    // The value is big-endian, with the high half first. If only three bytes remain, the low half
    // reads as 0.
    return (static_cast<std::uint32_t>(u16(at)) << 16) | u16(at + 2);
}

TableView TableView::sub(std::size_t at, std::size_t length) const {
    // An offset past the end gives an empty view that tests false. An offset exactly at the end
    // gives a non-null view of size 0, which reads only zeros.
    if (!data || at > size) return {};
    return {data + at, std::min(length, size - at)};
}

TableView findTable(const std::uint8_t* file, std::size_t fileSize, std::uint32_t faceNumber, const char tag[4]) {
    // Fewer than 12 bytes cannot hold the table directory header, so the file is treated as having
    // no tables.
    if (!file || fileSize < 12) return {};
    const std::uint32_t t = (std::uint32_t(std::uint8_t(tag[0])) << 24) | (std::uint32_t(std::uint8_t(tag[1])) << 16) |
                            (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint8_t(tag[3]);
    // The engine takes the tag as the four characters in file order.
    const std::uint32_t fileOrder = (t >> 24) | ((t >> 8) & 0xFF00) | ((t << 8) & 0xFF0000) | (t << 24);
    std::uint32_t length = 0;
    // The engine returns the table's offset and writes its length. An offset of 0, or one at or
    // past fileSize, means no table. The length is clipped to the bytes actually present.
    std::uint32_t offset = ColorWorkSpace(file, static_cast<std::int32_t>(faceNumber), fileOrder, &length);
    if (offset == 0 || offset >= fileSize) return {};
    return {file + offset, std::min<std::size_t>(length, fileSize - offset)};
}

CharacterMap chooseCharacterMap(TableView cmap) {
    CharacterMap best;
    int rank = 0;
    // This is the number of encoding records. Each record is 8 bytes: platform, encoding and a
    // 32-bit subtable offset.
    const std::uint16_t count = cmap.u16(2);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t rec = 4 + 8u * i;
        if (cmap.u16(rec) != 3) continue;
        const std::uint16_t enc = cmap.u16(rec + 2);
        // Encoding 1 ranks 3, encoding 0 ranks 2 and encoding 3 ranks 1. Other encodings rank 0
        // and are never taken. Ties keep the earlier record. For example, record (3,0) is taken
        // first and a later (3,1) then replaces it.
        int r = enc == 1 ? 3 : enc == 0 ? 2 : enc == 3 ? 1 : 0;
        if (r > rank) {
            TableView sub = cmap.sub(cmap.u32(rec + 4));
            // A subtable offset outside cmap leaves the previous choice in place. If nothing
            // qualifies, the result is an empty map that tests false.
            if (!sub) continue;
            rank = r;
            best = {sub, enc};
        }
    }
    return best;
}

namespace {

std::uint16_t format4(TableView t, std::uint16_t c) {
    // The subtable's own length field bounds all reads, unless fewer bytes are present.
    const std::size_t length = std::min<std::size_t>(t.u16(2), t.size);
    t = t.sub(0, length);
    const std::uint16_t segX2 = t.u16(6);
    if (16u + 4u * segX2 > t.size) return 0;  // the segment arrays do not fit
    // There is a 2-byte pad after the end codes, so the start codes begin at 16 + segX2 rather
    // than 14 + segX2.
    const std::size_t ends = 14, starts = 16 + segX2, deltas = 16 + 2u * segX2, ranges = 16 + 3u * segX2;
    // The first segment whose end code is not below c (end codes ascend).
    std::size_t lo = 0, hi = segX2 / 2u;
    // lo ends at the first segment whose end code is not below c, or at the segment count if there
    // is none.
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (t.u16(ends + 2 * mid) < c) lo = mid + 1;
        else hi = mid;
    }
    for (std::size_t i = lo; i < segX2 / 2u; ++i) {
        const std::uint16_t end = t.u16(ends + 2 * i);
        if (c > end) continue;
        const std::uint16_t start = t.u16(starts + 2 * i);
        if (c < start) return 0;
        const std::uint16_t delta = t.u16(deltas + 2 * i);
        const std::uint16_t rangeOffset = t.u16(ranges + 2 * i);
        // The result wraps modulo 65536. For example, c = 0x41 with delta = 0xFFE3 gives glyph
        // 0x24.
        if (rangeOffset == 0) return static_cast<std::uint16_t>(c + delta);
        // The range offset is in bytes, counted from this segment's own range-offset entry. For
        // example, i = 1, rangeOffset = 6 and c - start = 2 reads 10 bytes past that entry.
        const std::size_t at = ranges + 2 * i + rangeOffset + 2u * (c - start);
        const std::uint16_t g = t.u16(at);
        // A zero entry means the code is unmapped, and delta is not added to it.
        return g ? static_cast<std::uint16_t>(g + delta) : 0;
    }
    return 0;
}

std::uint16_t format2(TableView t, std::uint16_t code) {
    const std::uint8_t high = static_cast<std::uint8_t>(code >> 8), low = static_cast<std::uint8_t>(code & 0xFF);
    std::uint16_t key;
    std::uint8_t byte;
    if (high == 0) {
        // The keys start at offset 6. A zero key marks a one-byte code that uses subheader 0.
        key = t.u16(6 + 2u * low);
        if (key != 0) return 0;  // the first byte of a two-byte code alone
        byte = low;
    } else {
        key = t.u16(6 + 2u * high);
        if (key == 0) return 0;
        byte = low;
    }
    // The subheaders follow the 512-byte key array. Each subheader holds firstCode, entryCount,
    // idDelta and idRangeOffset.
    const std::size_t header = 6 + 512 + key;  // the key is 8 × the subheader index
    const std::uint16_t first = t.u16(header), count = t.u16(header + 2);
    const std::uint16_t delta = t.u16(header + 4), rangeOffset = t.u16(header + 6);
    // first + count is computed in int, so it cannot wrap at 16 bits.
    if (byte < first || byte >= first + count) return 0;
    // idRangeOffset counts from its own position, which is header + 6.
    const std::uint16_t g = t.u16(header + 6 + rangeOffset + 2u * (byte - first));
    return g ? static_cast<std::uint16_t>(g + delta) : 0;
}

} // namespace

std::uint16_t glyphFor(const CharacterMap& map, std::uint16_t character) {
    if (!map) return 0;
    std::uint16_t code = character;
    if (map.encoding == 3) {
        // A PRC subtable is indexed by the character's code in that code page.
        char bytes[4];
        const WCHAR wide[1] = {character};
        // The input is one UTF-16 unit, which is 2 bytes. A one-byte result is used as it is. Two
        // bytes are packed with the lead byte high. Any other count gives glyph 0.
        int n = EngWideCharToMultiByte(936, wide, 2, bytes, sizeof bytes);
        if (n == 1) code = static_cast<std::uint8_t>(bytes[0]);
        else if (n == 2) code = static_cast<std::uint16_t>((std::uint8_t(bytes[0]) << 8) | std::uint8_t(bytes[1]));
        else return 0;
    }
    // Only formats 4 and 2 are read. Every other format maps each code to 0.
    switch (map.subtable.u16(0)) {
    case 4: return format4(map.subtable, code);
    case 2: return format2(map.subtable, code);
    default: return 0;
    }
}

void glyphsFor(const CharacterMap& map, std::uint32_t first, std::uint32_t count, std::uint16_t* out) {
    // The range is clipped to the 16-bit code space. For example, first 0xFF00 with count 0x200
    // writes only 0x100 entries.
    const std::uint32_t last = std::min<std::uint32_t>(first + count, 0x10000);  // one past
    if (first >= last) return;
    // Encoding 3 needs each code converted first, so it takes the per-code loop at the end.
    if (map && map.encoding != 3 && map.subtable.u16(0) == 4) {
        TableView t = map.subtable;
        t = t.sub(0, std::min<std::size_t>(t.u16(2), t.size));
        const std::uint16_t segX2 = t.u16(6);
        const std::size_t segments = segX2 / 2u;
        const std::size_t ends = 14, starts = 16 + segX2, deltas = 16 + 2u * segX2, ranges = 16 + 3u * segX2;
        // End codes must rise strictly. Otherwise walking the segments in order could disagree
        // with the binary search in format4, so the per-code loop is used.
        bool ascending = 16u + 4u * segX2 <= t.size;
        for (std::size_t i = 1; ascending && i < segments; ++i)
            ascending = t.u16(ends + 2 * i) > t.u16(ends + 2 * (i - 1));
        // With end codes ascending, a code belongs to the first segment that
        // ends at or after it, which is what the look-up of one code finds.
        if (ascending) {
            // Codes that no segment covers stay 0.
            std::fill(out, out + (last - first), std::uint16_t{0});
            std::uint32_t from = 0;  // codes below belong to earlier segments
            for (std::size_t i = 0; i < segments && from < last; ++i) {
                const std::uint32_t end = t.u16(ends + 2 * i), start = t.u16(starts + 2 * i);
                const std::uint16_t delta = t.u16(deltas + 2 * i), rangeOffset = t.u16(ranges + 2 * i);
                // Starting at from means an overlapping later segment never overwrites codes that
                // an earlier one already claimed.
                for (std::uint32_t c = std::max({from, start, first}); c <= end && c < last; ++c) {
                    std::uint16_t g;
                    if (rangeOffset == 0) {
                        g = static_cast<std::uint16_t>(c + delta);
                    } else {
                        const std::uint16_t entry = t.u16(ranges + 2 * i + rangeOffset + 2u * (c - start));
                        g = entry ? static_cast<std::uint16_t>(entry + delta) : 0;
                    }
                    out[c - first] = g;
                }
                // end is 32-bit, so an end of 0xFFFF gives from = 0x10000, which stops the outer
                // loop.
                from = end + 1;
            }
            return;
        }
    }
    // An empty map also comes here, and every output entry becomes 0.
    for (std::uint32_t c = first; c < last; ++c) out[c - first] = glyphFor(map, static_cast<std::uint16_t>(c));
}

std::uint16_t Advances::width(std::uint16_t glyph) const {
    // With no metrics, or with zero units per em, every width is 0.
    if (numberOfHMetrics == 0 || unitsPerEm == 0) return 0;
    // Glyphs past the last long metric reuse its advance. Metric entries are 4 bytes each.
    const std::uint16_t metric = fixedPitch ? 0 : std::min<std::uint16_t>(glyph, numberOfHMetrics - 1);
    const std::uint16_t advance = hmtx.u16(4u * metric);
    // The value is rounded to the nearest unit. For example, 1229 at 2048 units per em gives
    // 600.1, which rounds to 600.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(advance * 1000.0 / unitsPerEm + 0.5));
}

namespace {

// Glyphs of a coverage table with their coverage index; `budget` bounds the
// work a damaged table (ranges reused over and over) can ask for.
std::vector<std::pair<std::uint16_t, std::uint16_t>> coverage(TableView c, std::size_t& budget) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    // Format 1 lists glyphs, and each glyph's index is its position. Format 2 lists 6-byte ranges
    // of start, end and first index. Any other format yields an empty list.
    const std::uint16_t format = c.u16(0), count = c.u16(2);
    if (format == 1) {
        for (std::uint16_t i = 0; i < count && 4u + 2u * i + 2 <= c.size && budget > 0; ++i) {
            --budget;
            out.emplace_back(c.u16(4 + 2u * i), i);
        }
    } else if (format == 2) {
        for (std::uint16_t i = 0; i < count && 4u + 6u * i + 6 <= c.size && budget > 0; ++i) {
            --budget;
            const std::uint16_t start = c.u16(4 + 6u * i), end = c.u16(6 + 6u * i), index = c.u16(8 + 6u * i);
            // g is 32-bit, so an end of 0xFFFF stops the loop. Running out of budget cuts the list
            // short without any error.
            for (std::uint32_t g = start; g <= end && budget > 0; ++g) {
                --budget;
                out.emplace_back(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(index + (g - start)));
            }
        }
    }
    return out;
}

// More lookups, subtables and coverage entries than any real font has.
constexpr std::size_t kCoverageBudget = std::size_t(1) << 18;

bool isVerticalFeature(TableView features, std::size_t record) {
    // Feature records are 6 bytes each, after a 2-byte count: a 4-byte tag followed by a 2-byte
    // offset.
    const std::uint32_t tag = features.u32(2 + 6 * record);
    return tag == 0x76657274 /* vert */ || tag == 0x76727432 /* vrt2 */;
}

} // namespace

VerticalForms::VerticalForms(TableView gsub, TableView mort) {
    // taken has one flag per possible glyph id and is allocated only when the first pair is added.
    std::vector<bool> taken;
    auto add = [&](std::uint16_t from, std::uint16_t to) {
        // A glyph is substituted at most once: the first substitution stays.
        if (taken.empty()) taken.assign(65536, false);
        if (taken[from]) return;
        taken[from] = true;
        pairs_.emplace_back(from, to);
    };
    if (gsub) {
        // A zero offset means the list is absent. The empty view then reads every count as 0.
        TableView features = gsub.u16(6) ? gsub.sub(gsub.u16(6)) : TableView{};
        TableView lookups = gsub.u16(8) ? gsub.sub(gsub.u16(8)) : TableView{};
        // Lookups of the vertical-writing features; every single substitution
        // when the font names no such feature.
        std::vector<bool> wanted(lookups.u16(0), false);
        bool anyFeature = false;
        std::size_t budget = kCoverageBudget;
        for (std::uint16_t f = 0; f < features.u16(0); ++f) {
            if (!isVerticalFeature(features, f)) continue;
            // The offset after the tag is relative to the feature list. In the feature table, the
            // index count is at 2 and the indices start at 4.
            TableView feature = features.sub(features.u16(2 + 6u * f + 4));
            for (std::uint16_t k = 0; k < feature.u16(2) && budget > 0; ++k) {
                --budget;
                std::uint16_t index = feature.u16(4 + 2u * k);
                if (index < wanted.size()) {
                    wanted[index] = true;
                    anyFeature = true;
                }
            }
        }
        for (std::uint16_t l = 0; l < lookups.u16(0) && budget > 0; ++l) {
            --budget;
            // When no vertical feature named a valid lookup, every lookup is considered.
            if (anyFeature && !wanted[l]) continue;
            TableView lookup = lookups.sub(lookups.u16(2 + 2u * l));
            // Only single substitution is handled. A lookup table holds its type at 0, its
            // subtable count at 4 and its subtable offsets from 6.
            if (lookup.u16(0) != 1) continue;
            for (std::uint16_t s = 0; s < lookup.u16(4) && budget > 0; ++s) {
                --budget;
                TableView subtable = lookup.sub(lookup.u16(6 + 2u * s));
                const std::uint16_t format = subtable.u16(0);
                // Format 1 adds the delta at offset 4, wrapping at 16 bits. Format 2 uses the
                // coverage index to pick from the substitute array at offset 6, whose count is at
                // offset 4.
                for (auto [glyph, index] : coverage(subtable.sub(subtable.u16(2)), budget)) {
                    if (format == 1) add(glyph, static_cast<std::uint16_t>(glyph + subtable.u16(4)));
                    else if (format == 2 && index < subtable.u16(4)) add(glyph, subtable.u16(6 + 2u * index));
                }
            }
        }
    } else if (mort) {
        const std::uint16_t count = mort.u16(34);
        // A pair is read only if it lies wholly inside the table.
        for (std::uint16_t i = 0; i < count && 76u + 4u * i + 4 <= mort.size; ++i)
            add(mort.u16(76 + 4u * i), mort.u16(78 + 4u * i));
    }
    // add admits one pair per glyph, so the keys are unique and lower_bound in apply finds at most
    // one match.
    std::stable_sort(pairs_.begin(), pairs_.end(), [](auto& a, auto& b) { return a.first < b.first; });
}

std::uint16_t VerticalForms::apply(std::uint16_t glyph) const {
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), glyph, [](auto& p, std::uint16_t g) { return p.first < g; });
    // Glyphs without a vertical form are returned unchanged.
    return it != pairs_.end() && it->first == glyph ? it->second : glyph;
}

std::optional<std::string> postScriptName(TableView name) {
    const std::uint16_t count = name.u16(2);
    // After the count come the string storage offset and then the 12-byte records, starting at 6.
    const std::size_t strings = name.u16(4);
    auto trimmed = [](std::string s) {
        if (!s.empty() && s.back() == '-') s.pop_back();
        return s;
    };
    // Macintosh Roman first, byte for byte; then Unicode and Windows records.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t rec = 6 + 12u * i;
            const std::uint16_t platform = name.u16(rec), encoding = name.u16(rec + 2), language = name.u16(rec + 4);
            const std::uint16_t id = name.u16(rec + 6), length = name.u16(rec + 8), offset = name.u16(rec + 10);
            if (id != 6) continue;
            const bool match = pass == 0 ? (encoding == 0 && language == 0 && platform == 1)
                             : pass == 1 ? (encoding == 1 && (platform == 0 || platform == 3))
                                         : (encoding == 3 && platform == 3);
            if (!match) continue;
            // An empty matching record abandons the current pass and moves on to the next pass.
            if (length == 0) break;
            TableView bytes = name.sub(strings + offset, length);
            // A string that runs past the table is skipped, and a later record may still match.
            if (bytes.size < length) continue;
            std::string out;
            if (pass == 0) {
                out.assign(reinterpret_cast<const char*>(bytes.data), std::min<std::size_t>(length, 255));
            } else {
                std::u16string wide;
                // The string is read as UTF-16 big-endian. An odd final byte is dropped.
                for (std::size_t k = 0; k + 1 < length; k += 2) wide.push_back(bytes.u16(k));
                char buffer[512];
                // The string is converted to code page 1252 in a 512-byte buffer, and the result
                // is capped at 255 bytes.
                int n = EngWideCharToMultiByte(1252, reinterpret_cast<const WCHAR*>(wide.data()),
                                               static_cast<int>(wide.size() * 2), buffer, sizeof buffer);
                if (n <= 0) {
                    // Characters the code page lacks: keep the ASCII ones.
                    for (char16_t c : wide)
                        if (c > 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
                } else {
                    out.assign(buffer, std::min(n, 255));
                }
            }
            // The first usable record ends the search. For example, "Foo-" is returned as "Foo".
            return trimmed(out);
        }
    }
    return std::nullopt;
}

} // namespace scrivex::driver
