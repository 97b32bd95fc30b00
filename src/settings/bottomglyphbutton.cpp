/*
 * Paints the button's face first, then lays the picture over it, centred across and bottomMargin
 * above the lower edge.
 */
#include "settings/bottomglyphbutton.h"

#include <QStylePainter>

BottomGlyphButton::BottomGlyphButton(QWidget* parent)
    : GlyphButton(parent)
{ }

void BottomGlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    drawFace(painter);
    const QSize glyph = iconSize();
    drawGlyph(painter, {(width() - glyph.width()) / 2, height() - bottomMargin - glyph.height()});
}
