#include "widgets/holdbutton.h"

#include <QMouseEvent>

HoldButton::HoldButton(QWidget* parent)
    : GlyphButton(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A focused button would also react to the space bar with a click nobody listens to.
    setFocusPolicy(Qt::NoFocus);
}

void HoldButton::beginHold()
{
    if (m_held) {
        return;
    }
    m_held = true;
    setDown(true);
    window()->installEventFilter(this);
    Q_EMIT holdStarted();
}

void HoldButton::endHold()
{
    if (!m_held) {
        return;
    }
    m_held = false;
    setDown(false);
    window()->removeEventFilter(this);
    Q_EMIT holdEnded();
}

bool HoldButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowBlocked) {
        m_touching = false;
        endHold();
    }
    return GlyphButton::eventFilter(watched, event);
}

bool HoldButton::fromTouch(const QMouseEvent& event) const
{
    // While this button follows a touch itself, mouse events made up from that touch would report it twice.
    return m_touching && event.source() != Qt::MouseEventNotSynthesized;
}

bool HoldButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
        m_touching = true;
        beginHold();
        event->accept();
        return true;
    case QEvent::TouchUpdate:
        event->accept();
        return true;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        m_touching = false;
        endHold();
        event->accept();
        return true;
    default:
        return GlyphButton::event(event);
    }
}

void HoldButton::mousePressEvent(QMouseEvent* event)
{
    if (!fromTouch(*event)) {
        beginHold();
    }
    event->accept();
}

void HoldButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a quick double press is a press like any other.
    mousePressEvent(event);
}

void HoldButton::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!fromTouch(*event)) {
        endHold();
    }
    event->accept();
}

void HoldButton::hideEvent(QHideEvent* event)
{
    m_touching = false;
    endHold();
    GlyphButton::hideEvent(event);
}

void HoldButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_touching = false;
        endHold();
    }
    GlyphButton::changeEvent(event);
}
