#include "glyphbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

GlyphButton::GlyphButton(QWidget* parent)
    : QPushButton(parent)
{ }

QSize GlyphButton::sizeHint() const
{
    if (text().isEmpty()) {
        return QPushButton::sizeHint();
    }
    const QSize glyph = iconSize();
    const QFontMetrics metrics = fontMetrics();
    return {std::max(glyph.width(), metrics.horizontalAdvance(text())) + 12, glyph.height() + metrics.height() + 12};
}

void GlyphButton::paintEvent(QPaintEvent* event)
{
    if (text().isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QSize glyph = iconSize();
    const QFontMetrics metrics = fontMetrics();
    const int blockHeight = glyph.height() + metrics.height();
    const int shift = isDown() ? 1 : 0;
    const int top = (height() - blockHeight) / 2 + shift;
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap((width() - glyph.width()) / 2 + shift, top, icon().pixmap(glyph, devicePixelRatio(), mode));
    const QRect captionRect(shift, top + glyph.height(), width(), metrics.height());
    painter.drawItemText(captionRect, Qt::AlignHCenter | Qt::AlignTop, palette(), isEnabled(), text(),
                         QPalette::ButtonText);
}
