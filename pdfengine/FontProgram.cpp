#include "pdfengine/FontProgram.h"

#include "pdfengine/PdfDocument.h"
#include "pdfengine/TrueTypeSubset.h"

#include <algorithm>

namespace scrivex {

namespace {

struct TableEntry {
    std::uint32_t tag = 0;
    bool present = false;
    std::uint32_t length = 0;
    std::uint32_t rounded = 0;
    std::vector<std::uint8_t> data;  // zero-padded to the rounded length
};

// One table list for the whole process; its buffers keep their capacity between
// fonts. Only touched with `gTableLock` held.
struct TableList {
    std::array<TableEntry, kEmbeddedTables.size()> entries;

    TableList() {
        for (std::size_t k = 0; k < entries.size(); ++k) entries[k].tag = kEmbeddedTables[k];
    }
    void clear() {
        for (auto& e : entries) {
            e.present = false;
            e.length = e.rounded = 0;
            e.data.clear();
        }
    }
    TableEntry& operator[](std::uint32_t tag) {
        for (auto& e : entries)
            if (e.tag == tag) return e;
        return entries[0];
    }
};

std::mutex gTableLock;
TableList& sharedTables() {
    static TableList list;
    return list;
}

constexpr std::uint32_t rounded4(std::uint32_t n) { return (n + 3u) & ~3u; }

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t checksum(const std::vector<std::uint8_t>& padded) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k + 3 < padded.size(); k += 4)
        sum += (std::uint32_t(padded[k]) << 24) | (std::uint32_t(padded[k + 1]) << 16) |
               (std::uint32_t(padded[k + 2]) << 8) | padded[k + 3];
    return sum;
}

void setData(TableEntry& e, const std::uint8_t* bytes, std::uint32_t length) {
    e.length = length;
    e.rounded = rounded4(length);
    e.data.assign(bytes, bytes + length);
    e.data.resize(e.rounded, 0);
}

} // namespace

std::vector<std::uint8_t> buildTrueTypeProgram(ByteView file, std::uint32_t entry,
                                               const TrueTypeProgramRequest& request) {
    std::lock_guard<std::mutex> lock(gTableLock);
    TableList& tables = sharedTables();
    tables.clear();

    for (auto& e : tables.entries) {
        if (request.composite && e.tag == tagOf("cmap")) continue;
        auto where = locateTable(file, entry, e.tag);
        if (!where || where->length == 0) continue;
        e.present = true;
        setData(e, file.data + where->offset, where->length);
    }
    for (std::uint32_t required : {tagOf("head"), tagOf("hhea"), tagOf("hmtx"), tagOf("maxp"), tagOf("loca"),
                                   tagOf("glyf")}) {
        if (!tables[required].present) {
            tables.clear();
            return {};
        }
    }

    if (request.subset) {
        TableEntry& loca = tables[tagOf("loca")];
        TableEntry& glyf = tables[tagOf("glyf")];
        const TableEntry& head = tables[tagOf("head")];
        const TableEntry& maxp = tables[tagOf("maxp")];
        auto subset = subsetGlyphs({head.data.data(), head.length}, {maxp.data.data(), maxp.length},
                                   {loca.data.data(), loca.length}, {glyf.data.data(), glyf.length}, request.used,
                                   request.usedCount);
        if (subset) {
            setData(loca, subset->loca.data(), static_cast<std::uint32_t>(subset->loca.size()));
            setData(glyf, subset->glyf.data(), subset->glyfLength);
        }
    }

    TableEntry& post = tables[tagOf("post")];
    if (post.present) {
        // Version 3.0: no glyph names.
        static const std::uint8_t kPost3[32] = {0x00, 0x03, 0x00, 0x00};
        setData(post, kPost3, sizeof kPost3);
    }

    std::uint32_t n = 0;
    std::uint64_t dataSize = 0;
    for (const auto& e : tables.entries) {
        if (!e.present) continue;
        ++n;
        dataSize += e.rounded;
    }
    std::uint32_t selector = 0;
    while ((2u << selector) <= n) ++selector;
    const std::uint32_t searchRange = 16u << selector;

    std::vector<std::uint8_t> program;
    program.reserve(12 + 16 * n + dataSize);
    put32(program, 0x00010000);
    put16(program, n);
    put16(program, searchRange);
    put16(program, selector);
    put16(program, 16 * n - searchRange);
    std::uint32_t offset = 12 + 16 * n;
    for (const auto& e : tables.entries) {
        if (!e.present) continue;
        put32(program, e.tag);
        put32(program, checksum(e.data));
        put32(program, offset);
        put32(program, e.length);
        offset += e.rounded;
    }
    for (const auto& e : tables.entries)
        if (e.present) program.insert(program.end(), e.data.begin(), e.data.end());
    tables.clear();
    return program;
}

void writeFontProgram(PdfDocument& doc, std::uint32_t p, FontProgramKind kind, ByteView program) {
    OutputStream& out = doc.stream();
    doc.beginObject(p, false);
    out.write("<<\r\n/Filter /FlateDecode\r\n");
    const std::uint32_t length = doc.newObjectNumber();
    const std::uint32_t length1 = kind == FontProgramKind::TrueType ? doc.newObjectNumber() : 0;
    out.writeFormatted("/Length %u 0 R\r\n", length);
    switch (kind) {
    case FontProgramKind::TrueType: out.writeFormatted("/Length1 %u 0 R\r\n", length1); break;
    case FontProgramKind::Type1C: out.write("/Subtype/Type1C\r\n"); break;
    case FontProgramKind::CidFontType0C: out.write("/Subtype/CIDFontType0C\r\n"); break;
    }
    out.write(">>\r\nstream\r\n");
    std::uint64_t start = doc.beginStreamData(p, FilterMode::Flate);
    if (program.size) out.write(program.data, program.size);
    doc.endStreamData(length, start);
    if (length1) {
        doc.beginObject(length1, false);
        out.writeInteger(static_cast<std::int64_t>(program.size));
        out.write("\r\n");
        doc.endObject();
    }
}

} // namespace scrivex
