// A push button with a glyph, above its caption when it has one. Glyph and caption stand as one block centred in
// the button, with no space between them, as on a captioned bitmap button; the block moves with a press.
#pragma once

#include "widgets/glyphs.h"

#include <QPushButton>

class QStylePainter;

class GlyphButton : public QPushButton
{
    Q_OBJECT

public:
    explicit GlyphButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // While clicked() is being emitted: when the operator gave that click, as the window system stamped the release
    // that made it (QInputEvent::timestamp(), milliseconds). 0 for a click from code or the keyboard.
    quint64 clickTime() const { return m_clickTime; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The button's face as the style draws it, without glyph and caption.
    void drawFace(QStylePainter& painter) const;
    // The glyph with its top-left corner at `topLeft`, moved with a press, greyed while disabled.
    void drawGlyph(QStylePainter& painter, QPoint topLeft) const;

private:
    quint64 m_clickTime = 0;
};

// A glyph button as the working windows place them: named (tests find it by its name), at `geometry`, with the 32 x 32
// `glyph` above `caption` (none when empty).
GlyphButton* makeGlyphButton(QWidget* parent, const char* name, Glyph glyph, const QString& caption,
                             const QRect& geometry);
