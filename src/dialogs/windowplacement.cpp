#include "dialogs/windowplacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

constexpr auto placedProperty = "klangorPlacedOverMainWindow";

// Before a window is first shown its frame is not known yet; a framed window will get one like the main window's.
QSize expectedFrameSize(const QWidget* window, const QWidget* mainWindow)
{
    QSize frame = window->frameGeometry().size();
    const bool framed = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (framed && frame == window->size() && mainWindow) {
        frame += mainWindow->frameGeometry().size() - mainWindow->size();
    }
    return frame;
}

QPoint centredPosition(const QWidget* window, const QWidget* mainWindow)
{
    QScreen* screen = mainWindow ? mainWindow->screen() : window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect over = mainWindow && mainWindow->isVisible() ? mainWindow->frameGeometry() : available;

    QRect placed(QPoint(), expectedFrameSize(window, mainWindow));
    placed.moveCenter(over.center());
    // A touch operator cannot drag a window back that sits partly off the screen.
    if (available.isValid()) {
        placed.moveRight(std::min(placed.right(), available.right()));
        placed.moveBottom(std::min(placed.bottom(), available.bottom()));
        placed.moveLeft(std::max(placed.left(), available.left()));
        placed.moveTop(std::max(placed.top(), available.top()));
    }
    return placed.topLeft();
}

} // namespace

void placeOverMainWindowOnce(QWidget* window, QWidget* mainWindow)
{
    if (!window->property(placedProperty).toBool()) {
        window->setProperty(placedProperty, true);
        window->move(centredPosition(window, mainWindow));
    }
}

void showOverMainWindow(QWidget* window, QWidget* mainWindow)
{
    placeOverMainWindowOnce(window, mainWindow);
    window->show();
    window->raise();
    window->activateWindow();
}
