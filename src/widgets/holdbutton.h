// A button that sounds something exactly as long as it is held, by mouse or by finger.
//
// QPushButton's pressed()/released() follow the pointer: they report a release as soon as the pointer slides off
// the button while it is held, and a press again when it comes back. A horn must not stutter or keep sounding
// because a finger slid a little, so this button reports one hold from the press to the release wherever the
// release happens (Qt delivers it to the widget that took the press), and ends a hold that can no longer end
// normally: the button hidden or disabled while held, or its window blocked by a modal window (an error box shown
// by the press itself takes the release that would have ended the hold).
#pragma once

#include "widgets/glyphbutton.h"

class HoldButton : public GlyphButton
{
    Q_OBJECT

public:
    explicit HoldButton(QWidget* parent = nullptr);

    bool isHeld() const { return m_held; }

Q_SIGNALS:
    void holdStarted(); // the MouseDown of the design
    void holdEnded(); // the MouseUp of the design

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void beginHold();
    void endHold();
    bool fromTouch(const QMouseEvent& event) const;

    bool m_held = false;
    bool m_touching = false;
};
