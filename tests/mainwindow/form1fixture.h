// A main window on the real engine (manual clock, no sound output) with dialogs answered by the test. The test
// binary's folder holds no default jingles, so start-up reports three streams it cannot create.
#pragma once

#include "scripteddialogs.h"
#include "testsounds.h"
#include "tform1.h"
#include "tform10.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <klangor/audio/engine.h>
#include <memory>

class Form1Fixture : public ::testing::Test
{
protected:
    static constexpr std::uint32_t rate = 44100;

    // Creates the main window on `engine` (a test may put another engine there first).
    void createForm1()
    {
        form1 = std::make_unique<TForm1>(*engine, [this](TForm1& mainWindow) -> TForm10& {
            if (!form10) {
                form10 = new TForm10(&mainWindow);
                ++errorBoxesCreated;
            }
            return *form10;
        });
    }

    QString writeWav(const QString& name, double seconds, int sampleRate = 44100)
    {
        const QString path = dir.filePath(name);
        testsupport::writeSineWav(path, seconds, sampleRate);
        return path;
    }

    // Runs the engine's clock for `seconds` and then the work its end notifications queued for the UI thread.
    void play(double seconds)
    {
        engine->Advance(std::uint32_t(seconds * rate));
        QCoreApplication::sendPostedEvents();
    }

    std::vector<QString> messageTexts() const
    {
        std::vector<QString> texts;
        for (const auto& message : dialogs.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    float volume(klangor::audio::Handle stream)
    {
        float value = -1.0f;
        engine->ChannelGetAttribute(stream, klangor::audio::ATTRIB_VOL, &value);
        return value;
    }

    ScriptedDialogs dialogs;
    ScopedDialogSeam seam{dialogs};
    QTemporaryDir dir;
    std::unique_ptr<klangor::audio::Engine> engine
        = klangor::audio::createEngine({.manualClock = true, .nullOutput = true});
    TForm10* form10 = nullptr; // a child of the main window
    int errorBoxesCreated = 0;
    std::unique_ptr<TForm1> form1;
};
