/*
 * Tests the gauge in two ways: by its setters, reading back the clamped progress and the
 * percentage, and by grabbing it as an image and looking at pixels. In the image, colour tells the
 * parts apart: bar, background, border and the percentage inverted over what lies beneath.
 */
#include "widgets/tgauge.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(Gauge, StartsEmptyOutOf300)
{
    TGauge gauge;
    EXPECT_EQ(gauge.minValue(), 0);
    EXPECT_EQ(gauge.maxValue(), 300);
    EXPECT_EQ(gauge.progress(), 0);
    EXPECT_EQ(gauge.percentDone(), 0);
}

struct ProgressCase
{
    int max, set, progress, percent;
};

TEST(Gauge, ClampsProgressAndCutsThePercentage)
{
    // The percentage is cut, not rounded: 2 of 7 is 28.57 and gives 28. A maximum of 0 gives 0
    // percent instead of a division by zero. In the last row progress times 100 does not fit into
    // 32 bits.
    const ProgressCase cases[] = {
        {300, 150, 150, 50}, {300, 299, 299, 99}, {300, 400, 300, 100}, {300, -5, 0, 0},
        {3, 1, 1, 33},       {7, 2, 2, 28},       {0, 5, 0, 0},         {2147483647, 2147483646, 2147483646, 99},
    };
    for (const auto& c : cases) {
        TGauge gauge;
        // The maximum goes first: under the initial 300, a progress of 2147483646 would be cut to
        // 300.
        gauge.setMaxValue(c.max);
        gauge.setProgress(c.set);
        EXPECT_EQ(gauge.progress(), c.progress) << c.set << " of " << c.max;
        EXPECT_EQ(gauge.percentDone(), c.percent) << c.set << " of " << c.max;
    }
}

TEST(Gauge, LoweringTheMaximumLowersTheProgressRaisingItDoesNot)
{
    TGauge gauge;
    gauge.setProgress(200);
    gauge.setMaxValue(100);
    EXPECT_EQ(gauge.progress(), 100);
    // The 200 cut to 100 is not remembered, so the gauge now stands at 100 of 400.
    gauge.setMaxValue(400);
    EXPECT_EQ(gauge.progress(), 100);
    EXPECT_EQ(gauge.percentDone(), 25);
    // A negative maximum counts as 0 and takes the progress down with it.
    gauge.setMaxValue(-10);
    EXPECT_EQ(gauge.maxValue(), 0);
    EXPECT_EQ(gauge.progress(), 0);
}

int countPixels(const QImage& image, bool (*match)(const QColor&))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += match(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

bool whitish(const QColor& c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

// Magenta is lime inverted: (0, 255, 0) becomes (255, 0, 255).
bool magentaish(const QColor& c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() > 200;
}

TEST(Gauge, FillsItsShareWithForeColorInsideABorder)
{
    TGauge gauge;
    gauge.resize(165, 16);
    gauge.setMaxValue(100);
    gauge.setProgress(20); // the bar's end well away from the percentage in the middle
    const QImage image = gauge.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(5, 3), gauge.foreColor());
    EXPECT_EQ(image.pixelColor(gauge.barRect().right(), 3), gauge.foreColor());
    // QRect::right() is the last column inside the rectangle, so one further is the first column
    // of background.
    EXPECT_EQ(image.pixelColor(gauge.barRect().right() + 1, 3), gauge.backColor());
    // The border takes one pixel on either side of 165, leaving 163; a fifth of that is 32.6, cut
    // to 32.
    EXPECT_EQ(gauge.barRect().width(), 163 / 5);
}

TEST(Gauge, PercentageInvertsWhatLiesBeneathIt)
{
    TGauge gauge;
    gauge.resize(165, 16);
    gauge.setMaxValue(100);

    gauge.setProgress(0); // white over black
    QImage image = gauge.grab().toImage();
    EXPECT_GT(countPixels(image, whitish), 0);
    EXPECT_EQ(countPixels(image, magentaish), 0);

    gauge.setProgress(100); // magenta over lime, no white left
    image = gauge.grab().toImage();
    EXPECT_GT(countPixels(image, magentaish), 0);
    EXPECT_EQ(countPixels(image, whitish), 0);
}

} // namespace
