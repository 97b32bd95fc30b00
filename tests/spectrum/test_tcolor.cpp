#include "spectrum/tcolor.h"

#include <gtest/gtest.h>

using namespace klangor::spectrum;

TEST(ColorToRgb, ReadsBgrValuesAndResolvesSystemColours)
{
    const struct
    {
        TColor color;
        QRgb rgb;
    } cases[] = {
        {clBlack, qRgb(0, 0, 0)},
        {clWhite, qRgb(255, 255, 255)},
        {clYellow, qRgb(255, 255, 0)},
        {0x00FF0000, qRgb(0, 0, 255)},
        {0x00123456, qRgb(0x56, 0x34, 0x12)},
        {0x02123456, qRgb(0x56, 0x34, 0x12)}, // a palette-relative value counts by its RGB part
        {clActiveCaption, qRgb(0, 84, 227)},
        {0xFF000102, qRgb(0, 84, 227)}, // only the low byte is the index
        {0xFF000001, qRgb(0, 78, 152)},
        {0xFF00001E, qRgb(236, 233, 216)},
        {0xFF00001F, qRgb(0, 0, 0)}, // no such system colour
        {0xFF0000FF, qRgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorToRgb(c.color), c.rgb) << std::hex << c.color;
    }
}
