/*
 * Paints the whole box itself instead of leaving it to the style: the frame first, then a filled
 * strip that interrupts its top line, then the caption.
 */
#include "widgets/framedgroupbox.h"

#include <QPainter>
#include <qdrawutil.h>

FramedGroupBox::FramedGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
{ }

void FramedGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // With a font height of 14 the frame starts at y = 7.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, 0, 0);
    qDrawShadeRect(&painter, frame, palette(), true, 1);

    const QRect caption(captionIndent, 0, metrics.horizontalAdvance(title()), metrics.height());
    painter.fillRect(caption, palette().window());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}
