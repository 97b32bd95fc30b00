#include "app/startup.h"

#include "console/jingleconsole.h"
#include "dialogs/tform10.h"
#include "dialogs/windowplacement.h"
#include "mainwindow/tform1.h"
#include "widgets/dialogseam.h"

bool startUp(JingleConsole& console, TForm1& mainWindow, const ErrorBoxProvider& errorBox)
{
    const auto showErrorBox = [&](const QString& text) {
        TForm10& box = errorBox(mainWindow);
        box.showErrorText(text);
        // The box is placed by its frame, which is known only once it has a native window; the main window, not
        // shown yet, has none to go by.
        box.winId();
        placeOverMainWindowOnce(&box, &mainWindow);
        DialogSeam::instance().runModal(box);
    };
    const auto restoreErrorBoxQuestion = [&] { errorBox(mainWindow).restoreQuestion(); };
    if (console.start(showErrorBox, restoreErrorBoxQuestion) == StartupOutcome::Fatal) {
        return false;
    }
    mainWindow.engineStarted();
    return true;
}
