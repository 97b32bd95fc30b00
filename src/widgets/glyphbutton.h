// A push button with a glyph, above its caption when it has one. Glyph and caption stand as one block centred in
// the button, with no space between them, as on a captioned bitmap button; the block moves with a press.
#pragma once

#include <QPushButton>

class GlyphButton : public QPushButton
{
    Q_OBJECT

public:
    explicit GlyphButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
