#include "spectrum/spectrumpaintbox.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <utility>

namespace klangor::spectrum {

SpectrumPaintBox::SpectrumPaintBox(QWidget* parent)
    : QWidget(parent)
{ }

void SpectrumPaintBox::showFrame(const QImage& frame)
{
    Q_ASSERT(frame.format() == QImage::Format_RGB32);
    // A hidden widget learns its new size only when shown, so the image follows the size here, not on resize
    // events; what it showed stays where the new frame does not reach.
    if (m_shown.size() != size()) {
        QImage resized(size(), QImage::Format_ARGB32_Premultiplied);
        resized.fill(Qt::transparent);
        if (!resized.isNull() && !m_shown.isNull()) {
            QPainter painter(&resized);
            painter.drawImage(0, 0, m_shown);
        }
        m_shown = std::move(resized);
    }
    // An RGB32 pixel is an opaque premultiplied ARGB pixel, so rows copy byte for byte.
    const int width = std::min(frame.width(), m_shown.width());
    const int height = std::min(frame.height(), m_shown.height());
    for (int y = 0; y < height; ++y) {
        std::memcpy(m_shown.scanLine(y), frame.constScanLine(y), static_cast<std::size_t>(width) * sizeof(QRgb));
    }
    update();
}

void SpectrumPaintBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), m_shown, event->rect());
}

} // namespace klangor::spectrum
