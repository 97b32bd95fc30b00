// A console model on the real engine (manual clock, no sound output), with real sound files written by the test
// and the error reports it announces collected.
#pragma once

#include "console/jingleconsole.h"
#include "support/enginefixture.h"

#include <vector>

class ConsoleFixture : public EngineFixture
{
protected:
    explicit ConsoleFixture(std::int64_t wholeFileLimit = -1)
        : EngineFixture(wholeFileLimit)
    {
        engine->Init(0, rate, 0, nullptr, nullptr);
        console.setClock([this] { return clockMs; });
        QObject::connect(&console, &JingleConsole::errorReported,
                         [this](const QString& text) { reports.push_back(text); });
    }

    std::uint32_t activity(int n) { return engine->ChannelIsActive(console.slot(n).stream); }
    klangor::audio::Handle stream(int n) const { return console.slot(n).stream; }

    JingleConsole console{*engine};
    std::vector<QString> reports;
    qint64 clockMs = 0; // the console's clock: only the test moves it
};
