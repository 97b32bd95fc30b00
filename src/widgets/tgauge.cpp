/*
 * Keeps a progress value within 0 and a maximum and paints it as a filled bar with a percentage.
 * The setters store a value and ask for a repaint; paintEvent() then derives the bar, the rest and
 * the text from the stored values. The setters clamp, so the arithmetic can rely on 0 <= progress
 * <= maximum.
 */
#include "widgets/tgauge.h"

#include <QPainter>
#include <algorithm>

namespace {

QColor inverted(const QColor& color)
{
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue());
}

} // namespace

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::setMaxValue(int value)
{
    value = std::max(minValue(), value);
    if (value == maxValue_) {
        return;
    }
    maxValue_ = value;
    progress_ = std::min(progress_, maxValue_);
    update();
}

void TGauge::setProgress(int value)
{
    value = std::clamp(value, minValue(), maxValue_);
    if (value != progress_) {
        progress_ = value;
        update();
    }
}

int TGauge::percentDone() const
{
    // Multiplied in 64 bits, since a large progress times 100 would overflow an int. Cutting means
    // 299 of 300 gives 99, so 100 appears only at the maximum.
    return maxValue_ == 0 ? 0 : static_cast<int>(qint64(progress_) * 100 / maxValue_);
}

void TGauge::setForeColor(const QColor& color)
{
    foreColor_ = color;
    update();
}

void TGauge::setBackColor(const QColor& color)
{
    backColor_ = color;
    update();
}

QRect TGauge::barRect() const
{
    const QRect face = rect().adjusted(1, 1, -1, -1);
    const int filled = maxValue_ == 0 ? 0 : static_cast<int>(qint64(face.width()) * progress_ / maxValue_);
    return {face.topLeft(), QSize(filled, face.height())};
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect face = rect().adjusted(1, 1, -1, -1);
    const QRect bar = barRect();
    // An empty bar has its right edge one pixel left of the face, so the rest then starts at the
    // face's own left edge.
    const QRect rest(bar.right() + 1, face.top(), face.width() - bar.width(), face.height());

    painter.setPen(Qt::black);
    // A one-pixel outline reaches one pixel beyond the rectangle's size, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.fillRect(bar, foreColor_);
    painter.fillRect(rest, backColor_);

    // The percentage inverts what lies beneath it: drawn once for the empty part and once for the bar, each pass
    // clipped to its part, so a digit standing over the bar's edge changes colour exactly there.
    const QString percent = QStringLiteral("%1%").arg(percentDone());
    painter.setFont(font());
    for (const auto& [part, beneath] : {std::pair{rest, backColor_}, std::pair{bar, foreColor_}}) {
        if (part.isEmpty()) {
            continue;
        }
        painter.setClipRect(part);
        painter.setPen(inverted(beneath));
        painter.drawText(face, Qt::AlignCenter, percent);
    }
}
