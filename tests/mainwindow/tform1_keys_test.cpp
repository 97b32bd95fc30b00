// The main window's keys: the digits of the top row and the keypad press a slot's visible button, Shift with them
// its fade button, by the key's place whatever the layout; Esc fades every playing slot and a second Esc within a
// second stops them all. Key events carry the X keycodes the keyboard sends.
#include "mainwindow/form1fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

namespace {

using State = JingleConsole::SlotState;

// X keycodes of the keys the cases press.
constexpr quint32 topRow1 = 10, topRow7 = 16, keypad8 = 80, keypad9 = 81, keyQ = 24, keyEscape = 9;

class Form1KeysTest : public Form1Fixture
{
protected:
    void SetUp() override
    {
        createForm1();
        for (int n = 1; n <= JingleConsole::slotCount; ++n) {
            console->slot_laden(n, writeWav(QStringLiteral("key%1.wav").arg(n), 10.0));
        }
    }

    // A key as the keyboard sends it, delivered where the window's focus would send it.
    void press(quint32 scanCode, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false,
               QWidget* receiver = nullptr)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, QString(), autoRepeat);
        QApplication::sendEvent(receiver ? receiver : form1.get(), &event);
    }
    void escape() { press(keyEscape, Qt::Key_Escape); }

    std::vector<State> states() const
    {
        std::vector<State> all;
        for (int n = 1; n <= JingleConsole::slotCount; ++n) {
            all.push_back(console->state(n));
        }
        return all;
    }
    std::vector<State> onlySlot(int n, State state) const
    {
        std::vector<State> all(JingleConsole::slotCount, State::Ready);
        if (n > 0) {
            all[std::size_t(n - 1)] = state;
        }
        return all;
    }
};

struct KeyCase
{
    const char* name;
    quint32 scanCode; // 0: an event without one (another platform, a synthesized press)
    int key;
    Qt::KeyboardModifiers modifiers;
    int slot; // 0: no slot
    bool fade;
};

TEST_F(Form1KeysTest, DigitsPressTheirSlotAndShiftDigitsItsFadeButtonWhateverTheLayout)
{
    const KeyCase cases[] = {
        {"top row 1", topRow1, Qt::Key_1, Qt::NoModifier, 1, false},
        {"keypad 9 with Num Lock", keypad9, Qt::Key_9, Qt::KeypadModifier, 9, false},
        {"keypad 8 without Num Lock", keypad8, Qt::Key_Up, Qt::KeypadModifier, 8, false},
        {"keypad 8 without a keycode", 0, Qt::Key_Up, Qt::KeypadModifier, 8, false},
        {"3 without a keycode", 0, Qt::Key_3, Qt::NoModifier, 3, false},
        {"Shift+1 on a US or German layout types !", topRow1, Qt::Key_Exclam, Qt::ShiftModifier, 1, true},
        {"Shift+7 on a US layout types &", topRow7, Qt::Key_Ampersand, Qt::ShiftModifier, 7, true},
        {"Shift+7 on a German layout types /", topRow7, Qt::Key_Slash, Qt::ShiftModifier, 7, true},
        {"7 on a French layout types è", topRow7, Qt::Key_Egrave, Qt::NoModifier, 7, false},
        {"Shift+keypad 9", keypad9, Qt::Key_PageUp, Qt::ShiftModifier | Qt::KeypadModifier, 9, true},
        {"Ctrl+1", topRow1, Qt::Key_1, Qt::ControlModifier, 0, false},
        {"Q", keyQ, Qt::Key_Q, Qt::NoModifier, 0, false},
        {"the navigation block's Up", 111, Qt::Key_Up, Qt::NoModifier, 0, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        clockMs += 10000;
        if (c.fade) {
            console->playClick(c.slot);
        }
        press(c.scanCode, c.key, c.modifiers);
        EXPECT_EQ(states(), onlySlot(c.slot, c.fade ? State::Fading : State::Playing));
        console->stopAll();
    }
}

TEST_F(Form1KeysTest, ASecondPressStopsTheSlotButNeverWithinTheBounceGuardNorByRepeating)
{
    press(topRow1, Qt::Key_1);
    EXPECT_EQ(console->state(1), State::Playing);
    clockMs += 250;
    press(topRow1, Qt::Key_1);
    EXPECT_EQ(console->state(1), State::Playing) << "a second press within 300 ms";
    clockMs += 400;
    press(topRow1, Qt::Key_1, Qt::NoModifier, true);
    EXPECT_EQ(console->state(1), State::Playing) << "a held key's repeat";
    press(topRow1, Qt::Key_1);
    EXPECT_EQ(console->state(1), State::Ready);
}

TEST_F(Form1KeysTest, KeysReachTheSlotsThroughAFocusedButton)
{
    // A focused button would take the keypad's arrows for moving the focus.
    QPushButton* focused = slotControls(*form1, 3).play;
    press(keypad8, Qt::Key_Up, Qt::KeypadModifier, false, focused);
    press(keypad9, Qt::Key_PageUp, Qt::KeypadModifier, false, focused);
    EXPECT_EQ(console->state(8), State::Playing);
    EXPECT_EQ(console->state(9), State::Playing);
    EXPECT_EQ(console->state(3), State::Ready);
}

TEST_F(Form1KeysTest, EscFadesThePlayingSlotsAndASecondEscWithinASecondStopsThemAll)
{
    console->playClick(2);
    console->playClick(6);

    escape();
    EXPECT_EQ(console->state(2), State::Fading);
    EXPECT_EQ(console->state(6), State::Fading);
    EXPECT_EQ(console->state(4), State::Ready);
    clockMs += 1000;
    escape();
    EXPECT_EQ(states(), onlySlot(0, State::Ready));
    EXPECT_FALSE(console->slot(2).fadePending);

    // Further apart than a second: each Esc only fades.
    console->playClick(5);
    clockMs += 5000;
    escape();
    clockMs += 1001;
    escape();
    EXPECT_EQ(console->state(5), State::Fading);

    // A held Esc repeats: that is the second press.
    clockMs += 500;
    press(keyEscape, Qt::Key_Escape, Qt::NoModifier, true);
    EXPECT_EQ(console->state(5), State::Ready);
}

TEST_F(Form1KeysTest, OtherWindowsKeysReachNoSlot)
{
    QWidget other;
    press(topRow1, Qt::Key_1, Qt::NoModifier, false, &other);
    EXPECT_EQ(states(), onlySlot(0, State::Ready));
}

// A click as the window system delivers it: press and release stamped `at` (milliseconds of its own clock).
void tap(QWidget* button, quint64 at)
{
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF centre = QRectF(button->rect()).center();
        QMouseEvent event(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(at);
        QApplication::sendEvent(button, &event);
    }
}

// Touches, clicks and keys are judged by their events' own timestamps, however late the window's thread took them.
TEST_F(Form1KeysTest, TouchPressesGoThroughTheBounceGuardByTheirOwnTimestamps)
{
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    const SlotControls& slot = slotControls(*form1, 4);

    tap(slot.play, 5000);
    clockMs += 400; // the window's thread was busy: the bounce, given 60 ms later, is taken late
    tap(slot.stop, 5060); // it lands on the stop button, which now stands where play stood
    EXPECT_EQ(console->state(4), State::Playing);
    tap(slotControls(*form1, 5).play, 5070);
    EXPECT_EQ(console->state(5), State::Playing) << "another slot is never held back";

    tap(slot.stop, 5300); // given 300 ms after the press taken, arriving at once after a stall
    EXPECT_EQ(console->state(4), State::Ready);

    // A key stamped 250 ms after the last press of slot 5 is a bounce, one stamped 300 ms after it is not.
    QKeyEvent bounce(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, topRow1 + 4, 0, 0);
    bounce.setTimestamp(5320);
    QApplication::sendEvent(form1.get(), &bounce);
    EXPECT_EQ(console->state(5), State::Playing);
    QKeyEvent stop(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, topRow1 + 4, 0, 0);
    stop.setTimestamp(5370);
    QApplication::sendEvent(form1.get(), &stop);
    EXPECT_EQ(console->state(5), State::Ready);
}

} // namespace
