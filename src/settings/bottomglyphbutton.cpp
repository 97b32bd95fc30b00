#include "bottomglyphbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

BottomGlyphButton::BottomGlyphButton(QWidget* parent)
    : QPushButton(parent)
{ }

void BottomGlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    // A pressed button's picture moves with it, as on the other buttons.
    const int shift = isDown() ? 1 : 0;
    const QSize glyph = iconSize();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap((width() - glyph.width()) / 2 + shift, height() - bottomMargin - glyph.height() + shift,
                       icon().pixmap(glyph, devicePixelRatio(), mode));
}
