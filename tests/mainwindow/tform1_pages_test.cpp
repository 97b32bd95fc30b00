// The main window with pages: the page control appears once the show has a second page, in the free strip between
// the marquee and the slots, with touch-sized buttons that name the pages, mark the shown one and those with a jingle
// playing; F1 to F8, Page Up and Page Down choose pages; the slots show the page shown, and a page left with a jingle
// playing shows its stop button and countdown again on return; the marquee follows the jingle started last.
#include "console/slottext.h"
#include "mainwindow/form1fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace {

using State = JingleConsole::SlotState;

// X keycodes: the top row's 1, and the keypad's 9 (Page Up with Num Lock off).
constexpr quint32 topRow1 = 10, keypad9 = 81, keyF1 = 67, keyPageUp = 112, keyPageDown = 117;

class Form1PagesTest : public Form1Fixture
{
protected:
    void SetUp() override
    {
        createForm1();
        console->slot_laden(1, writeWav(QStringLiteral("eins.wav"), 10.0));
        ASSERT_EQ(console->addPage(QStringLiteral("Pausen")), 2);
        console->showPage(2);
        console->slot_laden(1, writeWav(QStringLiteral("zwei.wav"), 10.0));
        console->showPage(1);
    }

    void press(quint32 scanCode, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0);
        QApplication::sendEvent(form1.get(), &event);
    }

    QPushButton* pageButton(int page) const
    {
        return controlOf<QPushButton>(*form1, QStringLiteral("PageButton%1").arg(page).toLatin1().constData());
    }
};

TEST_F(Form1PagesTest, ThePageControlStandsInTheFreeStripWithTouchSizedButtons)
{
    const QWidget* bar = controlOf<QWidget>(*form1, "PageBar");
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->geometry(), QRect(20, 81, 749, 40));
    // Nothing else of the window overlaps it, and the buttons below, the slots', stand 4 pixels clear of it: a touch
    // meant for a page must not start a jingle.
    for (const QWidget* other : form1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != bar && !other->isHidden()) {
            EXPECT_FALSE(other->geometry().intersects(bar->geometry())) << other->objectName().toStdString();
            if (qobject_cast<const QPushButton*>(other) && other->y() > bar->y()) {
                EXPECT_GE(other->y() - (bar->y() + bar->height()), 4) << other->objectName().toStdString();
            }
        }
    }
    EXPECT_EQ(pageButton(1)->text(), QStringLiteral("Seite 1"));
    EXPECT_EQ(pageButton(2)->text(), QStringLiteral("Pausen"));
    EXPECT_GE(pageButton(1)->height(), 40);
    EXPECT_GE(pageButton(1)->width(), 40);
    EXPECT_TRUE(pageButton(3)->isHidden());
    EXPECT_TRUE(pageButton(1)->property("shown").toBool());

    // With one page left, the window is as it always was.
    ASSERT_TRUE(console->removePage(2));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(Form1PagesTest, APageButtonShowsItsPageAndMarksPlayingPages)
{
    ASSERT_TRUE(console->pressSlot(1));
    EXPECT_TRUE(pageButton(1)->property("playing").toBool());

    pageButton(2)->click();

    EXPECT_EQ(console->shownPage(), 2);
    EXPECT_TRUE(pageButton(2)->property("shown").toBool());
    EXPECT_FALSE(pageButton(1)->property("shown").toBool());
    EXPECT_TRUE(pageButton(1)->property("playing").toBool());
    EXPECT_FALSE(pageButton(2)->property("playing").toBool());
    const SlotControls slot1 = slotControls(*form1, 1);
    EXPECT_EQ(slot1.title->text(), QStringLiteral("zwei.wav"));
    EXPECT_FALSE(slot1.play->isHidden());
    EXPECT_TRUE(slot1.stop->isHidden());
}

// Back on its page, a playing slot shows its stop button and the countdown it reached meanwhile.
TEST_F(Form1PagesTest, BackOnItsPageAPlayingSlotShowsItsStopButtonAndCountdown)
{
    ASSERT_TRUE(console->pressSlot(1));
    console->showPage(2);
    QTimer* countdown = console->findChild<QTimer*>(QStringLiteral("Timer2"));
    play(1.0);
    QMetaObject::invokeMethod(countdown, "timeout");
    play(1.0);
    QMetaObject::invokeMethod(countdown, "timeout");
    EXPECT_EQ(slotControls(*form1, 1).countdownDisplay->text(), QStringLiteral("00:10"));

    console->showPage(1);

    const SlotControls slot1 = slotControls(*form1, 1);
    EXPECT_EQ(slot1.title->text(), QStringLiteral("eins.wav"));
    EXPECT_TRUE(slot1.play->isHidden());
    EXPECT_FALSE(slot1.stop->isHidden());
    EXPECT_EQ(slot1.countdownDisplay->text(), QStringLiteral("00:08"));
    EXPECT_EQ(slot1.gauge->maxValue(), 10);
    EXPECT_EQ(slot1.gauge->progress(), 2);
}

TEST_F(Form1PagesTest, KeysChooseThePages)
{
    ASSERT_EQ(console->addPage(QStringLiteral("drei")), 3);
    struct Case
    {
        const char* name;
        quint32 scanCode;
        int key;
        Qt::KeyboardModifiers modifiers;
        int shownAfter;
    };
    const Case cases[] = {
        {"F2", keyF1 + 1, Qt::Key_F2, Qt::NoModifier, 2},
        {"Page Down", keyPageDown, Qt::Key_PageDown, Qt::NoModifier, 3},
        {"Page Down on the last page", keyPageDown, Qt::Key_PageDown, Qt::NoModifier, 3},
        {"Page Up", keyPageUp, Qt::Key_PageUp, Qt::NoModifier, 2},
        {"F1", keyF1, Qt::Key_F1, Qt::NoModifier, 1},
        {"Page Up on the first page", keyPageUp, Qt::Key_PageUp, Qt::NoModifier, 1},
        {"F8 beyond the show", keyF1 + 7, Qt::Key_F8, Qt::NoModifier, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        press(c.scanCode, c.key, c.modifiers);
        EXPECT_EQ(console->shownPage(), c.shownAfter);
    }
}

// The keypad's 9 with Num Lock off sends Page Up: it stays slot 9's key.
TEST_F(Form1PagesTest, TheKeypadsPageUpStaysASlotKey)
{
    console->showPage(2);
    console->slot_laden(9, writeWav(QStringLiteral("neun.wav"), 10.0));

    press(keypad9, Qt::Key_PageUp, Qt::KeypadModifier);

    EXPECT_EQ(console->shownPage(), 2);
    EXPECT_EQ(console->state(9), State::Playing);
}

TEST_F(Form1PagesTest, DigitsPressTheShownPagesSlots)
{
    press(keyF1 + 1, Qt::Key_F2);

    press(topRow1, Qt::Key_1);

    EXPECT_EQ(console->state(2, 1), State::Playing);
    EXPECT_EQ(console->state(1, 1), State::Ready);
}

// The marquee shows the jingle started last, whatever its page, and rests when a jingle stops on any page.
TEST_F(Form1PagesTest, TheMarqueeFollowsTheJingleStartedLast)
{
    ASSERT_TRUE(console->pressSlot(1));
    console->showPage(2);
    EXPECT_EQ(marquee()->text(), QStringLiteral("eins.wav"));
    ASSERT_TRUE(console->pressSlot(1));
    EXPECT_EQ(marquee()->text(), QStringLiteral("zwei.wav"));

    console->showPage(1);
    clockMs += 1000;
    ASSERT_TRUE(console->pressSlot(1)); // page 1's jingle stops

    EXPECT_EQ(marquee()->text(), dateText(QDate::currentDate()));
    EXPECT_EQ(console->state(2, 1), State::Playing);
}

} // namespace
