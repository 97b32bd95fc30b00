/*
 * Draws FFT data through the renderer and compares its frame, pixel by pixel, with expected images
 * built from the same geometry. The renderer keeps a bar and a peak height per column between
 * calls to Draw, so the order of draws within a test matters: loud data first raises the heights,
 * silence afterwards lets them fall. Some tests read those heights directly, because columns
 * beyond the right edge leave no pixels to compare.
 */
#include "spectrum/spectrum_test_images.h"
#include "spectrum/spectrum_vis.h"
#include "spectrum/spectrumpaintbox.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace klangor::spectrum;
using namespace spectrum_test;

namespace {

// The renderer as the main window configures it.
class InUse : public ::testing::Test
{
protected:
    InUse()
    {
        box.resize(FrameWidth, FrameHeight);
        spectrum.setPen(clActiveCaption);
        spectrum.setPeak(clYellow);
        spectrum.setHeight(40);
        spectrum.setWidth(4);
    }

    // The default y of -2 lifts the base row from 49, just below the frame, to row 47, where the
    // expected images have it.
    void draw(const TFFTData& fft, int x = 0, int y = -2) { spectrum.Draw(box, fft, x, y); }

    // Column i shows FFT value i + 5.
    static TFFTData oneColumn(int column, float magnitude)
    {
        TFFTData fft{};
        fft[column + 5] = magnitude;
        return fft;
    }

    SpectrumPaintBox box;
    TSpectrum spectrum{FrameWidth, FrameHeight};
    const TFFTData silence{};
};

} // namespace

TEST(TSpectrum, StartsWithItsDefaultsAndABlackFrameOfTheGivenSize)
{
    // Unequal sides make swapped width and height show up in the size comparison.
    const TSpectrum spectrum(7, 5);
    EXPECT_EQ(spectrum.BackColor(), clBlack);
    EXPECT_EQ(spectrum.Height(), 100);
    EXPECT_EQ(spectrum.Pen(), clWhite);
    EXPECT_EQ(spectrum.Peak(), clYellow);
    EXPECT_EQ(spectrum.Res(), 1);
    EXPECT_TRUE(spectrum.FrameClear());
    EXPECT_EQ(spectrum.PeakFallOff(), 1);
    EXPECT_EQ(spectrum.LineFallOff(), 3);
    EXPECT_EQ(spectrum.Width(), 1);
    EXPECT_TRUE(spectrum.DrawPeak());
    EXPECT_EQ(spectrum.FFTPeacks, (std::array<int, ColumnCount>{}));
    EXPECT_EQ(spectrum.FFTFallOff, (std::array<int, ColumnCount>{}));
    QImage black(7, 5, QImage::Format_RGB32);
    black.fill(spectrum_test::black);
    EXPECT_TRUE(sameImage(spectrum.frame(), black));
}

TEST_F(InUse, SilenceDrawsADashedPeakLineOnRow47AndCopiesTheFrameToTheBox)
{
    draw(silence);
    EXPECT_TRUE(sameImage(spectrum.frame(), dashedFrame()));
    // As RGB32 the pixels report full alpha, like those of the expected frame, so only the colours
    // count.
    EXPECT_TRUE(sameImage(box.shownImage().convertToFormat(QImage::Format_RGB32), dashedFrame()));
}

TEST_F(InUse, BarHeightIsTheTruncatedMagnitudeTimes500ClampedTo40)
{
    const struct
    {
        float magnitude;
        int height;
    } cases[] = {{0.079f, 39}, {0.08f, 39}, {0.081f, 40}, {0.082f, 40}, {-0.081f, 40}, {-0.015625f, 7}};
    for (const auto& c : cases) {
        // A fresh renderer for each case, since a kept bar falls by only 3 a frame: after the 40
        // of the case before, the last one would show 37 instead of 7.
        TSpectrum fresh(FrameWidth, FrameHeight);
        fresh.setPen(clActiveCaption);
        fresh.setHeight(40);
        fresh.setWidth(4);
        fresh.Draw(box, oneColumn(0, c.magnitude), 0, -2);
        QImage expected = dashedFrame();
        drawColumn(expected, 0, c.height, c.height); // the bar's top row covers its peak line
        EXPECT_TRUE(sameImage(fresh.frame(), expected)) << c.magnitude;
    }
}

TEST_F(InUse, AFullBarFallsThreeRowsAFrameAndItsPeakOneRow)
{
    // 0.2 × 500 = 100 is clamped to 40. The first silent frame then leaves the bar at 37 and the
    // peak at 39.
    draw(oneColumn(7, 0.2f));
    for (int frame = 1; frame <= 40; ++frame) {
        draw(silence);
        const int bar = std::max(40 - 3 * frame, 0);
        const int peak = 40 - frame;
        ASSERT_EQ(spectrum.FFTFallOff[7], bar) << frame;
        ASSERT_EQ(spectrum.FFTPeacks[7], peak) << frame;
        QImage expected = dashedFrame();
        drawColumn(expected, 7, bar, peak);
        ASSERT_TRUE(sameImage(spectrum.frame(), expected)) << frame;
    }
}

TEST_F(InUse, EveryWholeColumnAndTheFirstPixelOfColumn56Fit)
{
    TFFTData loud;
    loud.fill(1.0f);
    draw(loud);
    QImage expected = blackFrame();
    // Column 56 starts at x 280, the last pixel of the frame; the painter clips its other three in
    // the expected image.
    for (int column = 0; column <= 56; ++column) {
        drawColumn(expected, column, 40, 40);
    }
    EXPECT_TRUE(sameImage(spectrum.frame(), expected));
    EXPECT_EQ(spectrum.FFTFallOff[128], 40); // off the bitmap, yet kept up to date
}

TEST_F(InUse, OffsetsShiftEveryColumnInsideTheFrame)
{
    draw(oneColumn(0, 0.2f), 2, 0);
    QImage expected = blackFrame();
    // With x 2 and y 0 the bar covers x 2 to 5 and the 40 rows from 9 to 48, hiding its own peak
    // line on row 9.
    fill(expected, 2, 9, 5, 48, caption); // base row 49 lies below the frame, and with it the peak lines of height 0
    EXPECT_TRUE(sameImage(spectrum.frame(), expected));
}

TEST_F(InUse, WithoutFrameClearFramesAccumulate)
{
    draw(oneColumn(0, 0.2f));
    spectrum.setFrameClear(false);
    // A back colour other than black would give away a frame that was cleared after all.
    spectrum.setBackColor(0x00FF0000);
    draw(silence);
    QImage expected = dashedFrame();
    drawColumn(expected, 0, 40, 40);
    fill(expected, 0, 8, 3, 8, yellow); // the new peak line (39) over the old bar; the old bar's rows 7 and 9 stay
    EXPECT_TRUE(sameImage(spectrum.frame(), expected));
}

TEST_F(InUse, ColumnsPastTheFftBufferShowNothing)
{
    TFFTData loud;
    loud.fill(1.0f);
    // The last column with a value is 126, which reads 4 × 126 + 5 = 509.
    spectrum.setRes(4); // column i reads value 4i + 5: column 127 would read 513
    draw(loud);
    EXPECT_EQ(spectrum.FFTFallOff[126], 40);
    EXPECT_EQ(spectrum.FFTFallOff[127], 0);
    EXPECT_EQ(spectrum.FFTFallOff[128], 0);

    spectrum.setRes(0); // every column reads value 5
    // The heights of the draw before are still there, but columns 127 and 128 rise from 0 to 40 at
    // once, so one frame is enough.
    draw(oneColumn(0, 0.2f));
    for (int column = 0; column < ColumnCount; ++column) {
        EXPECT_EQ(spectrum.FFTFallOff[column], 40) << column;
    }
}
