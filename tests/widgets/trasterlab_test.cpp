/*
 * Tests a dot-matrix label whose text stands still or scrolls. The tests call scrollStep
 * themselves and run no event loop, so the offsets follow from the number of calls and not from
 * time. Most checks read the geometry the label reports; the last one grabs an image to see that
 * the dots are drawn where that geometry says. The wrap-around arithmetic of nextScrollOffset has
 * a table of its own.
 */
#include "widgets/trasterlab.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// The marquee as the main window sets it up.
class MarqueeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lab.resize(437, 49);
        lab.setDotSize(3);
        lab.setFrameStyle(TRasterLab::fsLowered);
        // The offsets of 30 and 40 expected below are three and four steps of this size.
        lab.setScrollIncrement(10);
        lab.setText(QStringLiteral("15.12.2026"));
    }

    // Free space left and right of the text's dots within the face.
    std::pair<int, int> margins() const
    {
        const int face = lab.faceRect().width();
        const int left = lab.textLeft();
        // textWidth includes the gap after the last dot, which is not part of the visible text, so
        // one spacing is taken off. With a face of 400, left 100, text width 201 and spacing 1,
        // the right margin is 400 - 300 = 100.
        return {left, face - (left + lab.textWidth() - lab.dotSpacing())};
    }

    void scroll(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            lab.scrollStep();
        }
    }

    TRasterLab lab;
};

TEST_F(MarqueeTest, StartsCentredAndStill)
{
    EXPECT_TRUE(lab.autoCenter());
    EXPECT_EQ(lab.scrollMode(), TRasterLab::rdsmOff);
    EXPECT_FALSE(lab.isScrolling());
    EXPECT_EQ(lab.scrollInterval(), 100);
    const auto [left, right] = margins();
    EXPECT_GT(left, 0);
    // Dots sit on a grid, so the margins may differ by up to one grid step, a dot and its gap.
    EXPECT_LE(std::abs(left - right), lab.dotSize() + lab.dotSpacing()) << left << " vs " << right;
}

TEST_F(MarqueeTest, NewTextIsCentredAnew)
{
    const int before = lab.textLeft();
    lab.setText(QStringLiteral("Klangor"));
    const auto [left, right] = margins();
    EXPECT_NE(lab.textLeft(), before);
    EXPECT_LE(std::abs(left - right), lab.dotSize() + lab.dotSpacing()) << left << " vs " << right;
}

TEST_F(MarqueeTest, CentringOffPutsTextAtLeftEdgeAndOnCentresAgain)
{
    const int centred = lab.textLeft();
    lab.setAutoCenter(false);
    // The text may start up to just under one grid step from the edge.
    EXPECT_GE(lab.textLeft(), 0);
    EXPECT_LT(lab.textLeft(), lab.dotSize() + lab.dotSpacing());
    lab.setAutoCenter(true);
    EXPECT_EQ(lab.textLeft(), centred);
}

TEST_F(MarqueeTest, ScrollMovesRightByIncrementEveryStep)
{
    lab.setAutoCenter(false);
    const int start = lab.textLeft();
    lab.setScrollMode(TRasterLab::rdsmRight);
    EXPECT_TRUE(lab.isScrolling());
    scroll(3);
    EXPECT_EQ(lab.scrollOffset(), 30);
    // The offset is added to the place where the text rests.
    EXPECT_EQ(lab.textLeft(), start + 30);
}

TEST_F(MarqueeTest, LoopWrapsToMinusTextWidthOncePastTheWidth)
{
    lab.setScrollMode(TRasterLab::rdsmRight);
    const int width = lab.faceRect().width();
    bool wrapped = false;
    // The label is 437 pixels wide, so at 10 a step the wrap is due by step 44. The bound of 100
    // makes a missing wrap fail instead of looping forever.
    for (int i = 0; i < 100 && !wrapped; ++i) {
        const int before = lab.scrollOffset();
        lab.scrollStep();
        // Landing exactly on the width is not yet past it, hence the strict comparison.
        if (before + 10 > width) {
            EXPECT_EQ(lab.scrollOffset(), -lab.textWidth());
            wrapped = true;
        } else {
            EXPECT_EQ(lab.scrollOffset(), before + 10);
        }
    }
    EXPECT_TRUE(wrapped);
    // After the wrap the offset goes on in ordinary steps from its new value.
    lab.scrollStep();
    EXPECT_EQ(lab.scrollOffset(), -lab.textWidth() + 10);
}

TEST_F(MarqueeTest, SwitchingOffStopsAndResetsOffset)
{
    lab.setScrollMode(TRasterLab::rdsmRight);
    scroll(4);
    lab.setScrollMode(TRasterLab::rdsmOff);
    EXPECT_FALSE(lab.isScrolling());
    EXPECT_EQ(lab.scrollOffset(), 0);
    lab.scrollStep(); // a tick already queued when the mode changed
    EXPECT_EQ(lab.scrollOffset(), 0);
}

TEST_F(MarqueeTest, SettingTheSameModeKeepsARunningScroll)
{
    lab.setScrollMode(TRasterLab::rdsmRight);
    scroll(4);
    // Setting the mode again must not act as a restart, which would lose the 4 * 10 pixels already
    // scrolled.
    lab.setScrollMode(TRasterLab::rdsmRight);
    EXPECT_TRUE(lab.isScrolling());
    EXPECT_EQ(lab.scrollOffset(), 40);
}

TEST_F(MarqueeTest, SameTextChangesNothingAndNewTextKeepsTheScrollPosition)
{
    // With centring off the resting place does not depend on the text's length, so textLeft can be
    // compared between a short and a longer title.
    lab.setAutoCenter(false);
    lab.setText(QStringLiteral("Titel.mp3"));
    lab.setScrollMode(TRasterLab::rdsmRight);
    scroll(3);
    const int left = lab.textLeft();
    lab.setText(QStringLiteral("Titel.mp3"));
    EXPECT_EQ(lab.scrollOffset(), 30);
    EXPECT_EQ(lab.textLeft(), left);
    lab.setText(QStringLiteral("Anderer Titel.wav"));
    EXPECT_EQ(lab.scrollOffset(), 30);
    EXPECT_EQ(lab.textLeft(), left);
}

struct OffsetCase
{
    int offset, increment, width, textWidth;
    bool loop;
    int expected;
};

TEST(NextScrollOffset, Table)
{
    // The overshoot is dropped on a wrap: 95 + 10 is 5 past the width, yet the result is exactly
    // -40, minus the text width. Without loop, the step that passes the width is still taken, and
    // only an offset already beyond it stays put.
    const OffsetCase cases[] = {
        {0, 10, 100, 40, true, 10}, // plain step
        {90, 10, 100, 40, true, 100}, // reaching the width is not passing it
        {95, 10, 100, 40, true, -40}, // passing it re-enters from the left
        {100, 1, 100, 40, true, -40}, // one pixel past
        {-40, 10, 100, 40, true, -30}, // coming back in
        {95, 10, 100, 40, false, 105}, // without loop the text leaves
        {105, 10, 100, 40, false, 105}, // and stays gone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextScrollOffset(c.offset, c.increment, c.width, c.textWidth, c.loop), c.expected)
            << c.offset << "+" << c.increment << " of " << c.width << " loop " << c.loop;
    }
}

TEST(RasterLab, AutoHeightFollowsTheFontWhateverGeometryIsSet)
{
    TRasterLab countdown;
    countdown.setAutoHeight(true);
    // The height of 25 asked for here gives way to the font's height.
    countdown.setGeometry(335, 155, 57, 25);
    EXPECT_EQ(countdown.height(), countdown.fontHeight());
    // The dot size changes the font height, so the label has to resize itself without a new
    // geometry call.
    countdown.setDotSize(2);
    EXPECT_EQ(countdown.height(), countdown.fontHeight());
    countdown.setAutoHeight(false);
    countdown.resize(57, 25);
    EXPECT_EQ(countdown.height(), 25);
}

// Columns of the grabbed image that hold a lit dot.
std::vector<int> litColumns(TRasterLab& lab)
{
    const QImage image = lab.grab().toImage();
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The match is exact, so a pixel blended with its surroundings would not count as lit.
            if (image.pixelColor(x, y) == lab.colorDotOn()) {
                columns.push_back(x);
                // One lit pixel is enough. Leaving the inner loop here lists a column once, and
                // the result stays in ascending order.
                break;
            }
        }
    }
    return columns;
}

TEST(RasterLab, DrawsLitDotsOnAGridOverTheWholeFaceAndMovesThemWithTheScroll)
{
    TRasterLab lab;
    lab.resize(57, 23);
    lab.setColorDotOff(QColor(0, 64, 0));
    lab.setText(QStringLiteral("|"));
    lab.setAutoCenter(false);
    // The bar is a single column of dots, and at the left edge that column is x = 0.
    EXPECT_EQ(litColumns(lab), std::vector<int>{0});

    // Unlit dots reach the far corner; the gaps between dots show the background.
    const QImage image = lab.grab().toImage();
    // Dots of 1 px with gaps of 1 px fall on even coordinates, so (56, 22) is the last dot of the
    // 57 by 23 face and x = 55 is a gap.
    EXPECT_EQ(image.pixelColor(56, 22), lab.colorDotOff());
    EXPECT_EQ(image.pixelColor(55, 22), lab.colorLabBakG());

    lab.setScrollIncrement(6); // three dot columns of 2 px
    lab.setScrollMode(TRasterLab::rdsmRight);
    lab.scrollStep();
    // The 6 pixels are a whole number of grid steps, so the moved dots still fall on the grid.
    EXPECT_EQ(litColumns(lab), std::vector<int>{6});
}

} // namespace
