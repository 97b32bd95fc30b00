// The hold button reports one hold from press to release, wherever the pointer or finger goes meanwhile.
#include "widgets/holdbutton.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Places the button at x 10 to 109 and y 10 to 69 of a larger window, so a test can aim at points
// off the button but still inside the window. Every test gets a fresh window and button.
class HoldButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        // The window is the parent and deletes the button.
        button = new HoldButton(&window);
        button->setGeometry(10, 10, 100, 60);
        window.show();
        // A failure here skips the test body, so no input is sent to a window that is not on
        // screen yet.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    HoldButton* button = nullptr;
};

TEST_F(HoldButtonTest, MouseReleaseAfterThePointerLeftEndsTheHold)
{
    QSignalSpy started(button, &HoldButton::holdStarted);
    QSignalSpy ended(button, &HoldButton::holdEnded);

    // Mouse points are in the button's own coordinates; (50, 30) is its centre.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(button->isHeld());
    EXPECT_TRUE(button->isDown());

    // Sliding off and back on is still one hold.
    QTest::mouseMove(button, QPoint(250, 150));
    QTest::mouseMove(button, QPoint(50, 30));
    // This is (-30, 5) in the window's coordinates, so the pointer has left the window too, not
    // just the button.
    QTest::mouseMove(button, QPoint(-40, -5));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(ended.count(), 0);

    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-40, -5));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(button->isHeld());
    EXPECT_FALSE(button->isDown());
}

TEST_F(HoldButtonTest, AnyMouseButtonHoldsAndAQuickSecondPressHoldsAgain)
{
    QSignalSpy started(button, &HoldButton::holdStarted);
    QSignalSpy ended(button, &HoldButton::holdEnded);

    QTest::mousePress(button, Qt::RightButton, {}, QPoint(50, 30));
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(50, 30));
    // A quick second press arrives as a double-click event in place of its press.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 30));
    // Built by hand, so the test does not depend on how quickly the presses follow one another. No
    // plain press comes before it: the button has to start the hold from the double-click alone.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(50, 30), button->mapToGlobal(QPointF(50, 30)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &doubleClick);
    EXPECT_TRUE(button->isHeld());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 30));
    // One hold each for the right press, the left press and the double-click.
    EXPECT_EQ(started.count(), 3);
    EXPECT_EQ(ended.count(), 3);
}

TEST_F(HoldButtonTest, TouchHoldsUntilTheLastFingerLiftsWhereverItMoved)
{
    QSignalSpy started(button, &HoldButton::holdStarted);
    QSignalSpy ended(button, &HoldButton::holdEnded);
    QPointingDevice* touchscreen = QTest::createTouchDevice();

    // Touch points are in the window's coordinates, so this one lands at (40, 20) on the button.
    // The temporary sequence sends its event when it is destroyed at the end of the statement,
    // which makes press, move and release three separate events.
    QTest::touchEvent(&window, touchscreen).press(0, QPoint(50, 30));
    EXPECT_EQ(started.count(), 1);
    QTest::touchEvent(&window, touchscreen).move(0, QPoint(280, 190));
    EXPECT_EQ(ended.count(), 0);
    QTest::touchEvent(&window, touchscreen).release(0, QPoint(280, 190));
    // Still one: no mouse press derived from the touch has started a second hold.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(button->isHeld());
}

TEST_F(HoldButtonTest, HidingOrDisablingAHeldButtonEndsTheHold)
{
    QSignalSpy ended(button, &HoldButton::holdEnded);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 30));
    button->hide();
    // Counted straight after hide(), without running the event loop, so the hold has to end within
    // that call.
    EXPECT_EQ(ended.count(), 1);

    button->show();
    // The first press had no release. The button must still accept a new one once it is shown
    // again.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 30));
    button->setEnabled(false);
    EXPECT_EQ(ended.count(), 2);
    // The release that follows has nothing left to end.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(ended.count(), 2);
}

TEST_F(HoldButtonTest, AModalWindowOpenedByThePressEndsTheHoldAndTheNextPressHoldsAgain)
{
    // As when the press's own error box takes the release: the hold must not outlive it.
    QDialog box(&window);
    box.setModal(true);
    // The box opens inside holdStarted, while mousePress is still running, and show() does not
    // block, so control comes back to the test with the hold already over. The connection fires
    // once only; otherwise the second press would open the box again and end the hold expected
    // below.
    QObject::connect(
        button, &HoldButton::holdStarted, &box, [&box] { box.show(); }, Qt::SingleShotConnection);
    QSignalSpy started(button, &HoldButton::holdStarted);
    QSignalSpy ended(button, &HoldButton::holdEnded);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(button->isHeld());
    EXPECT_FALSE(button->isDown());
    box.hide();

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(started.count(), 2);
    EXPECT_TRUE(button->isHeld());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(ended.count(), 2);
}

} // namespace
