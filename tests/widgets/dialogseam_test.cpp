#include "dialogseam.h"
#include "scripteddialogs.h"

#include <QApplication>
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
