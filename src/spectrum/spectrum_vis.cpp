#include "spectrum/spectrum_vis.h"

#include "spectrum/spectrumpaintbox.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace klangor::spectrum {

namespace {

// Pixel routines on an RGB32 image with the half-open rules of the display: a rectangle covers its left and top
// edge but not its right and bottom edge, a line covers its start point but not its end point. Everything is
// clipped to the image; coordinates are 64-bit so that absurd offsets or widths cannot overflow.
class PixelCanvas
{
public:
    explicit PixelCanvas(QImage& image)
        : m_pixels(reinterpret_cast<QRgb*>(image.bits()))
        , m_stride(image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb)))
        , m_width(image.width())
        , m_height(image.height())
    { }

    void fillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, QRgb color)
    {
        if (right < left) {
            std::swap(left, right);
        }
        if (bottom < top) {
            std::swap(top, bottom);
        }
        left = std::max<std::int64_t>(left, 0);
        top = std::max<std::int64_t>(top, 0);
        right = std::min<std::int64_t>(right, m_width);
        bottom = std::min<std::int64_t>(bottom, m_height);
        if (left >= right) {
            return;
        }
        for (std::int64_t y = top; y < bottom; ++y) {
            QRgb* row = m_pixels + y * m_stride;
            std::fill(row + left, row + right, color);
        }
    }

    // From (xFrom, y) toward (xTo, y), without the end point.
    void horizontalLine(std::int64_t y, std::int64_t xFrom, std::int64_t xTo, QRgb color)
    {
        if (xFrom <= xTo) {
            fillRect(xFrom, y, xTo, y + 1, color);
        } else {
            fillRect(xTo + 1, y, xFrom + 1, y + 1, color);
        }
    }

private:
    QRgb* m_pixels;
    qsizetype m_stride;
    std::int64_t m_width;
    std::int64_t m_height;
};

QImage blackBitmap(int width, int height)
{
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    image.fill(colorToRgb(clBlack));
    return image;
}

} // namespace

TSpectrum::TSpectrum(int Width, int Height)
    : VisBuff(blackBitmap(Width, Height))
{ }

void TSpectrum::Draw(SpectrumPaintBox& target, const TFFTData& FFTData, int X, int Y)
{
    PixelCanvas canvas(VisBuff);
    if (FrmClear) {
        canvas.fillRect(0, 0, VisBuff.width(), VisBuff.height(), colorToRgb(BkgColor));
    }

    const QRgb pen = colorToRgb(PenColor);
    const QRgb peak = colorToRgb(PeakColor);
    const std::int64_t base = std::int64_t{Y} + VisBuff.height();
    for (int i = 0; i < ColumnCount; ++i) {
        const int height = targetHeight(columnMagnitude(FFTData, i, DrawRes), SpecHeight);
        const ColumnHeights now = nextColumnHeights({FFTPeacks[i], FFTFallOff[i]}, height, PeakFall, LineFall);
        FFTPeacks[i] = now.peak;
        FFTFallOff[i] = now.bar;

        const std::int64_t x0 = std::int64_t{X} + (std::int64_t{ColWidth} + 1) * i;
        // The peak line goes first: a bar that reaches the peak's height covers it with its top row.
        if (ShowPeak) {
            canvas.horizontalLine(base - now.peak, x0, x0 + ColWidth, peak);
        }
        canvas.fillRect(x0, base - now.bar, x0 + ColWidth, base, pen);
    }

    target.showFrame(VisBuff);
}

} // namespace klangor::spectrum
