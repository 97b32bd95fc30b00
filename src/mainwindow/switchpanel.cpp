/*
 * Paints a coloured panel with a caption and turns mouse presses into signals. A press changes
 * neither colour nor frame here: the owner does that through the setters, which schedule a repaint
 * from the stored values.
 */
#include "mainwindow/switchpanel.h"

#include <QMouseEvent>
#include <QPainter>

SwitchPanel::SwitchPanel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setContentsMargins(innerBorderWidth + 2, innerBorderWidth + 2, innerBorderWidth + 2, innerBorderWidth + 2);
}

void SwitchPanel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void SwitchPanel::setSingleLineBorder(bool on)
{
    m_singleLineBorder = on;
    update();
}

void SwitchPanel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    Q_EMIT mouseDown();
    event->accept();
}

void SwitchPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Has to be worked out before m_pressed is cleared. A press that is dragged off the panel ends
    // in mouseUp without clicked.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    Q_EMIT mouseUp();
    if (click) {
        Q_EMIT clicked();
    }
    event->accept();
}

void SwitchPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, m_color);
    // drawRect puts its right and bottom lines one pixel beyond the rectangle, so without the
    // shrink they would fall outside the panel.
    QRect edge = all.adjusted(0, 0, -1, -1);
    if (m_singleLineBorder) {
        painter.setPen(Qt::black);
        painter.drawRect(edge);
        edge.adjust(1, 1, -1, -1);
    }
    painter.setPen(m_color.lighter(150));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(m_color.darker(160));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()), text());
}
