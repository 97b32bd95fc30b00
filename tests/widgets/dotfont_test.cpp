/*
 * Checks the dot font through three calls that build on one another: find maps a character to a
 * glyph, layout turns a string into a row of glyph pointers, and columns measures such a row. Rows
 * are compared by pointer, so layout has to hand out the same glyph objects that find returns.
 */
#include "widgets/dotfont.h"

#include <gtest/gtest.h>

namespace {

bool hasDots(const dotfont::Glyph& g)
{
    for (int y = 0; y < dotfont::rows; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (g.dot(x, y)) {
                return true;
            }
        }
    }
    return false;
}

TEST(DotFont, CoversPrintableAsciiAndGermanLettersWithVisibleGlyphs)
{
    std::u32string chars = U"ÄÖÜäöüß";
    // Runs from 0x21 to 0x7E. The space at 0x20 is left out because it needs a width but no dots,
    // as checked after the loop.
    for (char32_t c = 0x21; c < 0x7F; ++c) {
        chars += c;
    }
    for (const char32_t c : chars) {
        const dotfont::Glyph* g = dotfont::find(c);
        ASSERT_NE(g, nullptr) << "U+" << std::hex << static_cast<unsigned>(c);
        EXPECT_GT(g->width, 0);
        EXPECT_TRUE(hasDots(*g)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    const dotfont::Glyph* space = dotfont::find(U' ');
    ASSERT_NE(space, nullptr);
    EXPECT_GT(space->width, 0);
    EXPECT_FALSE(hasDots(*space));
}

TEST(DotFont, DigitsShareOneWidthSoACountdownStandsStill)
{
    for (char32_t c = U'0'; c <= U'9'; ++c) {
        EXPECT_EQ(dotfont::find(c)->width, dotfont::find(U'0')->width);
    }
}

TEST(DotFont, UmlautsDifferFromTheirBaseLetters)
{
    for (const auto& [umlaut, base] :
         {std::pair{U'Ä', U'A'}, {U'Ö', U'O'}, {U'Ü', U'U'}, {U'ä', U'a'}, {U'ö', U'o'}, {U'ü', U'u'}}) {
        EXPECT_NE(dotfont::find(umlaut)->bits, dotfont::find(base)->bits);
    }
}

TEST(DotFont, LayoutFallsBackSensibly)
{
    using V = std::vector<const dotfont::Glyph*>;
    EXPECT_EQ(dotfont::layout(QStringLiteral("é")), V{dotfont::find(U'e')});
    // A no-break space takes the plain space's glyph.
    EXPECT_EQ(dotfont::layout(QStringLiteral("a\u00A0b")),
              (V{dotfont::find(U'a'), dotfont::find(U' '), dotfont::find(U'b')}));
    EXPECT_EQ(dotfont::layout(QStringLiteral("\u200E1")), V{dotfont::find(U'1')}); // direction mark
    // Only a visible glyph is required for the euro sign, not a particular one.
    const V euro = dotfont::layout(QStringLiteral("€"));
    ASSERT_EQ(euro.size(), 1U);
    ASSERT_NE(euro[0], nullptr);
    EXPECT_TRUE(hasDots(*euro[0]));
    EXPECT_TRUE(dotfont::layout(QString()).empty());
}

TEST(DotFont, ColumnsCountGlyphsAndTheGapsBetweenThem)
{
    const int digit = dotfont::find(U'0')->width;
    const int colon = dotfont::find(U':')->width;
    // Five glyphs have four gaps between them and none after the last.
    EXPECT_EQ(dotfont::columns(dotfont::layout(QStringLiteral("00:00"))), 4 * digit + colon + 4 * dotfont::glyphGap);
    EXPECT_EQ(dotfont::columns({}), 0);
}

} // namespace
