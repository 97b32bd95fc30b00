// A main window and its console model on the real engine (manual clock, no sound output) with dialogs answered by
// the test. The test binary's folder holds no default jingles, so start-up reports three streams it cannot create.
#pragma once

#include "app/startup.h"
#include "console/jingleconsole.h"
#include "dialogs/tform10.h"
#include "mainwindow/form1controls.h"
#include "mainwindow/tform1.h"
#include "support/enginefixture.h"
#include "support/scripteddialogs.h"

#include <memory>
#include <vector>

class Form1Fixture : public EngineFixture
{
protected:
    // Creates the console on `engine` (a test may put another engine there first) and the main window on it, and
    // runs the program's start-up order.
    void createForm1()
    {
        console = std::make_unique<JingleConsole>(*engine);
        console->setClock([this] { return clockMs; });
        form1 = std::make_unique<TForm1>(*console);
        startupFailed = !startUp(*console, *form1, [this](TForm1& mainWindow) -> TForm10& {
            if (!form10) {
                form10 = new TForm10(&mainWindow);
                ++errorBoxesCreated;
            }
            return *form10;
        });
    }

    // The marquee, the main window's control most tests look at.
    TRasterLab* marquee() const { return controlOf<TRasterLab>(*form1, "RasterLab1"); }

    std::vector<QString> messageTexts() const
    {
        std::vector<QString> texts;
        for (const auto& message : dialogs.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    ScriptedDialogs dialogs;
    ScopedDialogSeam seam{dialogs};
    TForm10* form10 = nullptr; // a child of the main window
    int errorBoxesCreated = 0;
    bool startupFailed = false;
    qint64 clockMs = 0; // the console's clock: only the test moves it
    std::unique_ptr<JingleConsole> console;
    std::unique_ptr<TForm1> form1;
};
