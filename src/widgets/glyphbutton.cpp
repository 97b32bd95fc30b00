/*
 * Paints a captioned button in layers: the style's empty face, then the glyph, then the caption
 * below it. Without a caption, painting and size hint are left to QPushButton. A mouse release is
 * wrapped so that its timestamp can be read while clicked() runs.
 */
#include "widgets/glyphbutton.h"

#include <QMouseEvent>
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
    // A 32 x 32 glyph over a caption 50 wide and 14 high gives a hint of 62 x 58.
    return {std::max(glyph.width(), metrics.horizontalAdvance(text())) + 12, glyph.height() + metrics.height() + 12};
}

void GlyphButton::drawFace(QStylePainter& painter) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // Cleared so that the style does not draw caption and icon a second time in its own
    // arrangement.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void GlyphButton::drawGlyph(QStylePainter& painter, QPoint topLeft) const
{
    const int shift = isDown() ? 1 : 0;
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap(topLeft + QPoint(shift, shift), icon().pixmap(iconSize(), devicePixelRatio(), mode));
}

void GlyphButton::paintEvent(QPaintEvent* event)
{
    if (text().isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    drawFace(painter);

    const QSize glyph = iconSize();
    const QFontMetrics metrics = fontMetrics();
    // In a button 70 high, a 32 high glyph and a 14 high caption start at 12 and 44.
    const int top = (height() - glyph.height() - metrics.height()) / 2;
    drawGlyph(painter, {(width() - glyph.width()) / 2, top});
    const int shift = isDown() ? 1 : 0;
    const QRect captionRect(shift, top + glyph.height() + shift, width(), metrics.height());
    painter.drawItemText(captionRect, Qt::AlignHCenter | Qt::AlignTop, palette(), isEnabled(), text(),
                         QPalette::ButtonText);
}

void GlyphButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The click is emitted from inside the release's handling.
    m_clickTime = event->timestamp();
    QPushButton::mouseReleaseEvent(event);
    // Reset once the base class has emitted clicked(), so a later click from code or the keyboard
    // reads 0.
    m_clickTime = 0;
}

GlyphButton* makeGlyphButton(QWidget* parent, const char* name, Glyph glyph, const QString& caption,
                             const QRect& geometry)
{
    auto* button = new GlyphButton(parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize({32, 32});
    button->setText(caption);
    return button;
}
