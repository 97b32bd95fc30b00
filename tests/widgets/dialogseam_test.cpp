#include "support/scripteddialogs.h"
#include "widgets/dialogseam.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The real seam: runModal must come back once the window is gone, however it goes, and leave the window as it was.
TEST(QtDialogSeam, RunModalReturnsWhenTheWindowIsHidden)
{
    QWidget window;
    bool wasModalWhileShown = false;
    QTimer::singleShot(0, &window, [&] {
        wasModalWhileShown = window.isVisible() && window.isModal();
        window.hide();
    });
    DialogSeam::instance().runModal(window);
    EXPECT_TRUE(wasModalWhileShown);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isModal());
}

TEST(QtDialogSeam, RunModalReturnsWhenTheWindowIsClosedByItsButton)
{
    QWidget window;
    auto* no = new QPushButton(QStringLiteral("nein"), &window);
    QObject::connect(no, &QPushButton::clicked, &window, &QWidget::close);
    QTimer::singleShot(0, no, &QPushButton::click);
    DialogSeam::instance().runModal(window);
    EXPECT_FALSE(window.isVisible());
}

TEST(QtDialogSeam, RunModalReturnsWhenTheWindowIsDeleted)
{
    auto* window = new QWidget;
    QTimer::singleShot(0, window, [window] { delete window; });
    DialogSeam::instance().runModal(*window);
    SUCCEED();
}

// The report comes back at once with its box up and blocking no window; closing the box lets it go.
TEST(QtDialogSeam, ShowReportBlocksNothingAndGoesWhenClosed)
{
    QWidget owner;
    owner.show();
    DialogSeam::instance().showReport(&owner, QStringLiteral("Error playing stream!\r\n(Error code: 7)"));

    auto* box = owner.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Error playing stream!\r\n(Error code: 7)"));
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    box->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChild<QMessageBox*>(), nullptr);
}

// Both kinds of box have an OK a finger hits on the touch screen, not the desktop's small one.
TEST(QtDialogSeam, TheBoxesOkIsAFingersTarget)
{
    QWidget owner;
    owner.show();
    DialogSeam::instance().showReport(&owner, QStringLiteral("Bericht"));
    auto* report = owner.findChild<QMessageBox*>();
    ASSERT_NE(report, nullptr);
    const QAbstractButton* reportOk = report->button(QMessageBox::Ok);
    EXPECT_GE(reportOk->height(), 40);
    EXPECT_GE(reportOk->width(), 80);
    report->close();

    QSize messageOk;
    QTimer::singleShot(0, &owner, [&owner, &messageOk] {
        for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
            if (box->isModal()) {
                messageOk = box->button(QMessageBox::Ok)->size();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    DialogSeam::instance().showMessage(&owner, QStringLiteral("Meldung"));
    EXPECT_GE(messageOk.height(), 40);
    EXPECT_GE(messageOk.width(), 80);
}

// Reports that repeat while the first is still up (a press after press while the output is gone) do not pile up;
// another text, or the same one after the first was closed, gets its own box.
TEST(QtDialogSeam, TheSameReportAgainShowsNoSecondBox)
{
    QWidget owner;
    owner.show();
    const QString lost = QStringLiteral("Error playing stream!\r\n(Error code: 15)");
    const QString empty = QStringLiteral("Error playing stream!\r\n(Error code: 7)");
    DialogSeam::instance().showReport(&owner, lost);
    DialogSeam::instance().showReport(&owner, lost);
    DialogSeam::instance().showReport(&owner, empty);
    DialogSeam::instance().showReport(&owner, lost);
    QList<QMessageBox*> boxes = owner.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->text(), lost);
    EXPECT_EQ(boxes[1]->text(), empty);

    boxes[0]->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DialogSeam::instance().showReport(&owner, lost);
    boxes = owner.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1]->isVisible());
    EXPECT_EQ(boxes[1]->text(), lost);
}

TEST(QtDialogSeam, ScopedInstallPutsQtDialogsBack)
{
    DialogSeam* qt = &DialogSeam::instance();
    ScriptedDialogs scripted;
    {
        ScopedDialogSeam installed(scripted);
        EXPECT_EQ(&DialogSeam::instance(), &scripted);
    }
    EXPECT_EQ(&DialogSeam::instance(), qt);
}

} // namespace
