/*
 * Checks SpectrumPaintBox through the pixels it paints and the image it keeps. The first test
 * grabs a parent window, so that uncovered parts show the window's green; the others never show
 * the box and read shownImage() directly. Frames are plain one-colour images, so a single pixel
 * tells which frame, if any, reached a place.
 */
#include "spectrum/spectrumpaintbox.h"

#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

using klangor::spectrum::SpectrumPaintBox;

namespace {

QImage solid(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

constexpr QRgb green = qRgb(0, 255, 0);
constexpr QRgb blue = qRgb(0, 0, 255);

} // namespace

TEST(SpectrumPaintBox, ShowsNothingBeforeTheFirstFrameAndTheLastFrameOnEveryRepaintAfter)
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, green);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* box = new SpectrumPaintBox(&window);
    box->setGeometry(3, 4, 20, 10);
    EXPECT_EQ(window.grab().toImage().pixel(3, 4), green);

    box->showFrame(solid(12, 30, blue)); // narrower and taller than the box: copied clipped at (0, 0)
    for (int repaint = 0; repaint < 2; ++repaint) {
        const QImage painted = window.grab().toImage();
        EXPECT_EQ(painted.pixel(3, 4), blue);
        EXPECT_EQ(painted.pixel(3 + 11, 4 + 9), blue);
        EXPECT_EQ(painted.pixel(3 + 11, 4 + 10), green); // below the box
        EXPECT_EQ(painted.pixel(3 + 12, 4), green); // no frame reached here: the window shows through
    }
}

TEST(SpectrumPaintBox, CopiesEachFrameIntoTheSameImageWithoutAllocating)
{
    SpectrumPaintBox box;
    box.resize(20, 10);
    box.showFrame(solid(20, 10, qRgb(1, 2, 3)));
    // constBits() does not detach, and no QImage copy is kept here that would share the pixels and
    // force a new buffer on the next write.
    const uchar* pixels = box.shownImage().constBits();
    box.showFrame(solid(20, 10, qRgb(4, 5, 6)));
    EXPECT_EQ(box.shownImage().constBits(), pixels);
    EXPECT_EQ(box.shownImage().pixel(19, 9), qRgb(4, 5, 6));
}

TEST(SpectrumPaintBox, FollowsItsSizeAndKeepsWhatTheNextFrameDoesNotCover)
{
    SpectrumPaintBox box;
    box.resize(20, 10);
    box.showFrame(solid(20, 10, qRgb(4, 5, 6)));
    box.resize(30, 5);
    box.showFrame(solid(10, 5, qRgb(7, 8, 9)));
    ASSERT_EQ(box.shownImage().size(), QSize(30, 5));
    EXPECT_EQ(box.shownImage().pixel(9, 4), qRgb(7, 8, 9));
    EXPECT_EQ(box.shownImage().pixel(19, 4), qRgb(4, 5, 6));
    // Column 20 is new since the resize and no frame has reached it. 0u has alpha 0, unlike black
    // from qRgb(0, 0, 0), which is 0xFF000000.
    EXPECT_EQ(box.shownImage().pixel(20, 0), 0u);
}
