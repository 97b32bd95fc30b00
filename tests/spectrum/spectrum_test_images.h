// Expected frames of the spectrum as the main window configures it: 281 × 49, bars 4 pixels wide and 5 apart,
// standing on row 47, peaks in yellow, bars in the active-caption blue.
#pragma once

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace spectrum_test {

inline constexpr int FrameWidth = 281;
inline constexpr int FrameHeight = 49;
inline constexpr int BaseRow = 47;

inline constexpr QRgb black = qRgb(0, 0, 0);
inline constexpr QRgb yellow = qRgb(255, 255, 0);
inline constexpr QRgb caption = qRgb(0, 84, 227);

// Fills the pixels x0..x1, y0..y1 (inclusive).
inline void fill(QImage& image, int x0, int y0, int x1, int y1, QRgb color)
{
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), QColor::fromRgb(color));
}

inline QImage blackFrame()
{
    QImage image(FrameWidth, FrameHeight, QImage::Format_RGB32);
    image.fill(black);
    return image;
}

// Every magnitude and height 0: only the peak lines on the base row, 4 yellow pixels and a gap, 56 whole dashes
// and one pixel at x 280.
inline QImage dashedFrame()
{
    QImage image = blackFrame();
    for (int x = 0; x < FrameWidth; ++x) {
        if (x % 5 != 4) {
            image.setPixel(x, BaseRow, yellow);
        }
    }
    return image;
}

// Column `column` with a bar of `bar` and a peak of `peak` pixels over whatever the frame held there.
inline void drawColumn(QImage& image, int column, int bar, int peak)
{
    const int x0 = 5 * column;
    fill(image, x0, 0, x0 + 3, BaseRow, black);
    fill(image, x0, BaseRow - peak, x0 + 3, BaseRow - peak, yellow);
    if (bar > 0) {
        fill(image, x0, BaseRow - bar, x0 + 3, BaseRow - 1, caption);
    }
}

inline ::testing::AssertionResult sameImage(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << " instead of "
                                             << expected.width() << "x" << expected.height();
    }
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): " << std::hex
                                                     << actual.pixel(x, y) << " instead of " << expected.pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace spectrum_test
