// Comparing two drawings of a page by their ink, as the report's outputs are
// checked against each other: the same page from the screen, a PDF export,
// "Scrivex PDF" and the command line, rendered at one resolution.
#pragma once

#include <QImage>

#include <algorithm>

namespace rugolens::report::inktest {

// Ink that has no ink of the other image within `radius` pixels, as a share
// of all ink: small when the two show the same drawing.
inline double UnmatchedInk(const QImage& a, const QImage& b, int radius) {
    long ink = 0, unmatched = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (qGray(a.pixel(x, y)) > 160) continue;
            ++ink;
            bool found = false;
            for (int dy = -radius; dy <= radius && !found; ++dy)
                for (int dx = -radius; dx <= radius && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = b.valid(u, v) && qGray(b.pixel(u, v)) <= 160;
                }
            unmatched += !found;
        }
    }
    return ink ? static_cast<double>(unmatched) / ink : 1.0;
}

// The larger of the two directions' unmatched ink.
inline double InkDifference(const QImage& a, const QImage& b, int radius) {
    return std::max(UnmatchedInk(a, b, radius), UnmatchedInk(b, a, radius));
}

}  // namespace rugolens::report::inktest
