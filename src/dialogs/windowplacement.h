// How the program's secondary windows appear: over the main window, where the operator looks.
#pragma once

class QWidget;

// The first time a window is placed it is centred over the main window (over the screen while the main window is
// hidden) and kept on the screen; afterwards it keeps its place.
void placeOverMainWindowOnce(QWidget* window, QWidget* mainWindow);

// Shows `window` without blocking and brings it to the front (also when it is already visible), placed as above.
void showOverMainWindow(QWidget* window, QWidget* mainWindow);
