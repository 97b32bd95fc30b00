// The program's start-up order up to the main window's first showing: the console brings the engine up and loads
// the default jingles, with a failure shown in the error box (the quit confirmation) over the main window; then the
// main window starts.
#pragma once

#include <functional>

class JingleConsole;
class TForm1;
class TForm10;

// Brings up the error box; creates it on first use as a child of the main window, so the program later uses the
// same instance as Form10.
using ErrorBoxProvider = std::function<TForm10&(TForm1& mainWindow)>;

// False after a fatal audio start-up failure: nothing after the engine start-up has run, and the main window must not
// be shown; the program then ends with status 0.
bool startUp(JingleConsole& console, TForm1& mainWindow, const ErrorBoxProvider& errorBox);
