// The dot-matrix displays' own font: proportional glyphs on an 11-row cell (row 0 carries the dots of capital
// umlauts, rows 2-8 the capitals and digits, rows 9-10 the descenders). Digits share one width so that a running
// countdown does not jump sideways.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace dotfont {

inline constexpr int rows = 11;
inline constexpr int glyphGap = 1; // empty columns between two glyphs

struct Glyph
{
    int width = 0;
    // Bit (width - 1 - x) of rows[y] is the dot at column x, row y.
    std::array<std::uint8_t, rows> bits{};

    constexpr bool dot(int x, int y) const { return (bits[static_cast<std::size_t>(y)] >> (width - 1 - x)) & 1U; }
};

// The glyph for one character, or nullptr when the font has none for it.
const Glyph* find(char32_t c);

// The glyphs a text is drawn with: accented letters fall back to their base letter, every kind of blank to a space,
// invisible format marks (e.g. direction marks in dates) to nothing, anything else to a hollow box.
std::vector<const Glyph*> layout(const QString& text);

// Width in dot columns of the laid-out glyphs, gaps included.
int columns(const std::vector<const Glyph*>& glyphs);

} // namespace dotfont
