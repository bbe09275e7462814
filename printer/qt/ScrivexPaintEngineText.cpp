// Text of the paint engine: text items and glyph runs through the driver's
// text call. Text items are read through Qt's text-item internals, as Qt's own
// PDF writer reads them: they are the only place that holds the shaped glyphs,
// their positions and the font file they come from (a glyph run drawn with
// QPainter::drawGlyphRun carries no characters at all).
#include "printer/qt/ScrivexPaintEngine.h"

#include <QFile>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace scrivex {

namespace {

// The lowest character each glyph of a font file stands for (0: none), read from
// the font's character map.
std::vector<char16_t> charactersOfGlyphs(const std::vector<std::uint8_t>& file, int index) {
    std::vector<char16_t> out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return out;
    FT_Face face = nullptr;
    if (!FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), index, &face)) {
        if (!FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
            out.assign(static_cast<std::size_t>(face->num_glyphs), 0);
            FT_UInt glyph = 0;
            for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
                if (c > 0 && c < 0x10000 && glyph < out.size() && !out[glyph]) out[glyph] = static_cast<char16_t>(c);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

// Whether a font file is TrueType with glyph outlines (a single font or a
// collection), by its first four bytes.
bool hasTrueTypeOutlines(const QByteArray& file) {
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray tag = f.read(4);
    return tag == QByteArray("\x00\x01\x00\x00", 4) || tag == "true" || tag == "ttcf";
}

} // namespace

void ScrivexPaintEngine::drawTextItem(const QPointF& p, const QTextItem& item) {
    const auto& ti = static_cast<const QTextItemInt&>(item);
    if (ti.glyphs.numGlyphs <= 0 || !ti.fontEngine || pen_.style() == Qt::NoPen) return;
    // Scaled, rotated or sheared text stays text; mirrored or perspective text
    // becomes outlines.
    const bool affine = matrix_.type() <= QTransform::TxShear && matrix_.determinant() > 0;
    if (!affine || !drawGlyphs(p, ti)) QPaintEngine::drawTextItem(p, item);
}

bool ScrivexPaintEngine::drawRun(const ScrivexPaintDevice::GlyphRun& run, const std::vector<QPainterPath>& clips) {
    if (!started_ || !isActive()) return false;
    const std::size_t count = run.origins.size();
    if (count == 0) return true;
    if (run.fontBytes && run.glyphs.size() != count) return false;
    FontKey key{run.fontBytes ? QByteArray() : run.fontPath.toLocal8Bit(), run.faceIndex,
                {run.em.m11(), run.em.m12(), run.em.m21(), run.em.m22()}};
    const double emPixels = std::sqrt(std::abs(run.em.determinant()));
    ddi::Font* font = nullptr;
    if (run.fontBytes) {
        auto found = memoryFonts_.find({run.fontBytes.get(), key.em});
        if (found == memoryFonts_.end()) {
            auto made = ddi::Font::fromBytes(run.fontBytes, run.faceIndex, run.name, emPixels);
            if (made) setEm(*made, key.em);
            found = memoryFonts_.emplace(std::make_pair(run.fontBytes.get(), key.em), std::move(made)).first;
            // The bytes stay while their address is a key.
            fontBytes_.push_back(run.fontBytes);
        }
        font = found->second.get();
    } else {
        font = fileFont(key, emPixels);
    }
    if (!font) return false;
    std::vector<POINTL> origins(count);
    for (std::size_t i = 0; i < count; ++i) origins[i] = POINTL{round(run.origins[i].x()), round(run.origins[i].y())};
    std::u16string characters = run.characters;
    characters.resize(count, u' ');
    ddi::Text text = run.fontBytes
                         ? ddi::Text::glyphs(std::vector<HGLYPH>(run.glyphs.begin(), run.glyphs.end()),
                                             std::move(origins), std::move(characters))
                         : ddi::Text(std::move(characters), std::move(origins));
    // Runs in a row mostly share their clip: it is made once.
    if (!runClip_ || clips != runClips_) {
        runClip_ = clipOf(clips);
        runClips_ = clips;
    }
    ddi::Brush colour = ddi::Brush::solid(colourRef(run.colour));
    const BOOL ok = session_->textOut(text, *font, *runClip_, colour);
    check(ok);
    return ok == TRUE;
}

void ScrivexPaintEngine::setEm(ddi::Font& font, const std::array<double, 4>& em) {
    const double units = font.metrics()->fwdUnitsPerEm > 0 ? font.metrics()->fwdUnitsPerEm : 1000;
    font.transform()->matrix = {FLOATL(em[0] / units), FLOATL(em[1] / units), FLOATL(em[2] / units),
                                FLOATL(em[3] / units), 0, 0};
}

// The font of a text item at its size under the painter's transform.
ddi::Font* ScrivexPaintEngine::fontFor(QFontEngine* engine) {
    const QFontEngine::FaceId face = engine->faceId();
    if (face.filename.isEmpty()) return nullptr;
    const double size = engine->fontDef.pixelSize;
    FontKey key{face.filename, face.index,
                {size * matrix_.m11(), size * matrix_.m12(), size * matrix_.m21(), size * matrix_.m22()}};
    return fileFont(key, size * std::sqrt(std::abs(matrix_.determinant())), engine->synthesized());
}

// A font file at its em, opened once; null when the driver cannot take it.
ddi::Font* ScrivexPaintEngine::fileFont(const FontKey& key, double emPixels, int synthesized) {
    auto found = fonts_.find(key);
    if (found == fonts_.end()) {
        // The engine embeds TrueType outlines only: the text of a Type 1
        // or CFF font is drawn as outlines rather than refused.
        auto font = hasTrueTypeOutlines(key.file) ? ddi::Font::fromFile(key.file.toStdString(), key.index, emPixels)
                                                  : nullptr;
        if (font) {
            font->simulate(synthesized & QFontEngine::SynthesizedBold, synthesized & QFontEngine::SynthesizedItalic);
            setEm(*font, key.em);
        }
        found = fonts_.emplace(key, std::move(font)).first;
    }
    return found->second.get();
}

const std::vector<char16_t>& ScrivexPaintEngine::charactersOf(QFontEngine* engine, const ddi::Font& font) {
    const QFontEngine::FaceId face = engine->faceId();
    auto key = std::make_pair(face.filename, face.index);
    auto found = characters_.find(key);
    if (found == characters_.end())
        found = characters_.emplace(key, charactersOfGlyphs(font.file(), face.index)).first;
    return found->second;
}

// Glyphs with their font file through the driver's text call; false when the
// item must be drawn as outlines (a font without a file).
bool ScrivexPaintEngine::drawGlyphs(const QPointF& origin, const QTextItemInt& ti) {
    QVarLengthArray<glyph_t> glyphs;
    QVarLengthArray<QFixedPoint> positions;
    ti.fontEngine->getGlyphPositions(ti.glyphs, QTransform::fromTranslate(origin.x(), origin.y()), ti.flags,
                                     glyphs, positions);
    if (glyphs.isEmpty()) return true;

    // The first character of each glyph's cluster, for searchable text.
    std::u16string characters(static_cast<std::size_t>(glyphs.size()), u' ');
    if (ti.chars && ti.logClusters) {
        std::vector<int> printed(static_cast<std::size_t>(ti.glyphs.numGlyphs), -1);
        int k = 0;
        for (int i = 0; i < ti.glyphs.numGlyphs; ++i)
            if (!ti.glyphs.attributes[i].dontPrint) printed[static_cast<std::size_t>(i)] = k++;
        if (k == glyphs.size()) {
            std::vector<bool> set(characters.size(), false);
            for (int c = 0; c < ti.num_chars; ++c) {
                const int g = ti.logClusters[c];
                if (g < 0 || g >= ti.glyphs.numGlyphs) continue;
                const int at = printed[static_cast<std::size_t>(g)];
                if (at < 0 || set[static_cast<std::size_t>(at)]) continue;
                set[static_cast<std::size_t>(at)] = true;
                characters[static_cast<std::size_t>(at)] = static_cast<char16_t>(ti.chars[c].unicode());
            }
        }
    }

    // Runs of one font: a fallback engine's glyphs carry its number in the high byte.
    const bool multi = ti.fontEngine->type() == QFontEngine::Multi;
    struct Run {
        QFontEngine* engine;
        int first, count;
    };
    std::vector<Run> runs;
    for (int i = 0; i < glyphs.size();) {
        const int which = multi ? int(glyphs[i] >> 24) : 0;
        int end = i + 1;
        while (end < glyphs.size() && (multi ? int(glyphs[end] >> 24) : 0) == which) ++end;
        QFontEngine* engine = ti.fontEngine;
        if (multi) {
            auto* m = static_cast<QFontEngineMulti*>(ti.fontEngine);
            m->ensureEngineAt(which);
            engine = m->engine(which);
        }
        if (!engine) return false;
        runs.push_back({engine, i, end - i});
        i = end;
    }
    std::vector<ddi::Font*> fonts;
    for (const Run& run : runs) {
        ddi::Font* font = fontFor(run.engine);
        if (!font) return false;
        fonts.push_back(font);
    }

    ddi::Brush colour = ddi::Brush::solid(colourRef(pen_.color()));
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        std::vector<HGLYPH> ids(static_cast<std::size_t>(run.count));
        std::vector<POINTL> origins(static_cast<std::size_t>(run.count));
        for (int i = 0; i < run.count; ++i) {
            ids[static_cast<std::size_t>(i)] = glyphs[run.first + i] & 0xFFFFFF;
            const QPointF at = matrix_.map(QPointF(positions[run.first + i].x.toReal(),
                                                   positions[run.first + i].y.toReal()));
            origins[static_cast<std::size_t>(i)] = POINTL{round(at.x()), round(at.y())};
        }
        std::u16string runCharacters =
            characters.substr(static_cast<std::size_t>(run.first), static_cast<std::size_t>(run.count));
        if (!ti.chars) {
            // A glyph run carries no characters: the font's map gives them back,
            // so the driver can tell text needing Unicode and it stays searchable.
            const std::vector<char16_t>& codes = charactersOf(run.engine, *fonts[r]);
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] < codes.size() && codes[ids[i]]) runCharacters[i] = codes[ids[i]];
        }
        ddi::Text text = ddi::Text::glyphs(std::move(ids), std::move(origins), std::move(runCharacters));
        check(session_->textOut(text, *fonts[r], currentClip(), colour));
    }
    return true;
}

} // namespace scrivex
