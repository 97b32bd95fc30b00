// Colour values as the program stores them: 0x00BBGGRR for an RGB colour, or 0xFF000000 + n for system colour n.
#pragma once

#include <QRgb>
#include <cstdint>

namespace klangor::spectrum {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clActiveCaption = clSystemColor + 2;

// Linux has no system colours of this kind, so system colour n is resolved from a fixed table: the colours of the
// blue Windows XP scheme the program was laid out with. The active caption (n = 2) is RGB(0, 84, 227), a vivid blue
// that stands out against the black spectrum field. Only the low byte of a system colour is its index; an index
// without a colour gives black. Any other value is taken as 0x00BBGGRR and its top byte is ignored.
QRgb colorToRgb(TColor color);

} // namespace klangor::spectrum
