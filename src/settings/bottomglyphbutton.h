// A picture button whose picture sits at its bottom edge instead of its centre, as the slot and playlist buttons
// of the settings window show it.
#pragma once

#include "widgets/glyphbutton.h"

class BottomGlyphButton : public GlyphButton
{
    Q_OBJECT

public:
    explicit BottomGlyphButton(QWidget* parent = nullptr);

    // Space between the picture and the button's bottom edge.
    static constexpr int bottomMargin = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
};
