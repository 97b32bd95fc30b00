// The sound window's outputs on the real engine and a PulseAudio server of the test's own with the hall's and the
// headphones' outputs: the lists follow outputs plugged in and pulled, a choice moves the console's output and is
// kept in the settings file, a remembered output missing at start falls back with a note, and pre-listening needs an
// output apart from the hall's.
#include "audio/bassladen.h"
#include "audio/engine/engine.h"
#include "config/programsettings.h"
#include "console/jingleconsole.h"
#include "sound/tsoundform.h"
#include "support/soundserver/sound_server.h"
#include "support/testsounds.h"

#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace audio = klangor::audio;
using klangor::test::NullSink;
using klangor::test::OwnSoundServer;
using klangor::test::ScopedEnv;

namespace {

class SoundOutputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(sound.start());
        if (!IsSkipped()) {
            ASSERT_NO_FATAL_FAILURE(sound.plugHallAndPhones());
        }
    }

    // Starts the console as the program does, with the settings file `conf` (empty: none) and the window.
    void start(const QByteArray& conf = {})
    {
        if (!conf.isEmpty()) {
            QFile file(settingsPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(conf);
        }
        engine = audio::createEngine();
        console.emplace(*engine);
        settings.emplace(settingsPath);
        settings->attach(*console);
        ASSERT_EQ(console->start([](const QString&) {}, [] {}), StartupOutcome::Running);
        form.emplace(*console);
        console->slot_laden(1, writeJingle());
    }

    QString writeJingle()
    {
        const QString path = dir.filePath(QStringLiteral("eins.wav"));
        testsupport::writeSineWav(path, 10.0, 44100);
        return path;
    }

    QComboBox* box(const char* name) const { return form->findChild<QComboBox*>(QString::fromLatin1(name)); }
    QStringList items(const char* name) const
    {
        QStringList texts;
        for (int i = 0; i < box(name)->count(); ++i) {
            texts << box(name)->itemText(i);
        }
        return texts;
    }
    // Chooses the entry `text` as a touch on the open list does.
    void choose(const char* name, const QString& text)
    {
        QComboBox* b = box(name);
        const int index = b->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        b->setCurrentIndex(index);
        Q_EMIT b->activated(index);
    }
    QString note() const { return form->findChild<QLabel*>(QStringLiteral("OutputNote"))->text(); }
    QPushButton* prelisten(int n) const
    {
        return form->findChild<QPushButton*>(QStringLiteral("PrelistenButton%1").arg(n));
    }
    // The program's streams on the server.
    static int clients()
    {
        int count = 0;
        if (FILE* pipe = ::popen("pactl list short sink-inputs", "r")) {
            for (int c; (c = std::fgetc(pipe)) != EOF;) {
                count += c == '\n' ? 1 : 0;
            }
            ::pclose(pipe);
        }
        return count;
    }
    QString kept(const char* key) const { return QSettings(settingsPath, QSettings::IniFormat).value(key).toString(); }
    // The outputs the program's streams play on, by name, sorted.
    static QStringList outputsPlayedOn()
    {
        QHash<QString, QString> sinkNames; // by index
        for (const QString& line : pactl("list short sinks")) {
            const QStringList fields = line.split(u'\t');
            sinkNames.insert(fields.value(0), fields.value(1));
        }
        QStringList names;
        for (const QString& line : pactl("list short sink-inputs")) {
            names << sinkNames.value(line.split(u'\t').value(1));
        }
        names.sort();
        return names;
    }
    static QStringList pactl(const char* arguments)
    {
        QString output;
        if (FILE* pipe = ::popen(QByteArray("pactl ").append(arguments).constData(), "r")) {
            for (int c; (c = std::fgetc(pipe)) != EOF;) {
                output += QChar(c);
            }
            ::pclose(pipe);
        }
        return output.split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("klangor.conf"));
    OwnSoundServer sound{dir.path().toStdString()};
    std::unique_ptr<audio::Engine> engine;
    std::optional<JingleConsole> console; // after the engine: goes first
    std::optional<ProgramSettings> settings;
    std::optional<TSoundForm> form;
};

TEST_F(SoundOutputs, ListsFollowTheServerAndAChoiceIsKept)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char* name : {"HallOutputBox", "PrelistenOutputBox"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(box(name)->isEnabled());
        EXPECT_EQ(items(name).value(0), TSoundForm::defaultOutputText);
        EXPECT_EQ(box(name)->currentIndex(), 0);
        EXPECT_TRUE(items(name).contains(QStringLiteral("Saal-Interface")));
        EXPECT_TRUE(items(name).contains(QStringLiteral("Kopfhoerer")));
    }

    std::optional<NullSink> usb(std::in_place, "klangor_usb", "USB-Interface");
    QTRY_VERIFY_WITH_TIMEOUT(items("HallOutputBox").contains(QStringLiteral("USB-Interface")), 10000);
    EXPECT_TRUE(items("PrelistenOutputBox").contains(QStringLiteral("USB-Interface")));
    usb.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!items("HallOutputBox").contains(QStringLiteral("USB-Interface")), 10000);

    ASSERT_NO_FATAL_FAILURE(choose("HallOutputBox", QStringLiteral("Saal-Interface")));
    EXPECT_EQ(console->hallOutput(), QStringLiteral("klangor_hall"));
    EXPECT_EQ(kept("output/hall"), QStringLiteral("klangor_hall"));
    EXPECT_EQ(kept("output/prelisten"), QString()) << "only the chosen key is written";
    ASSERT_NO_FATAL_FAILURE(choose("PrelistenOutputBox", QStringLiteral("Kopfhoerer")));
    EXPECT_EQ(kept("output/prelisten"), QStringLiteral("klangor_phones"));
    ASSERT_NO_FATAL_FAILURE(choose("HallOutputBox", TSoundForm::defaultOutputText));
    EXPECT_EQ(kept("output/hall"), QStringLiteral("default"));

    // A chosen output that vanishes stays shown as chosen, marked, until another is chosen.
    ASSERT_NO_FATAL_FAILURE(choose("HallOutputBox", QStringLiteral("Saal-Interface")));
    sound.hall().pull();
    QTRY_COMPARE_WITH_TIMEOUT(box("HallOutputBox")->currentText(), QStringLiteral("Saal-Interface (fehlt)"), 10000);
    EXPECT_EQ(console->hallOutput(), QStringLiteral("klangor_hall"));
}

TEST_F(SoundOutputs, PreListeningNeedsAnOutputApartFromTheHall)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(console->prelistenAvailable()) << "both on the default output";
    EXPECT_FALSE(prelisten(1)->isEnabled());
    EXPECT_EQ(note(), QStringLiteral("Vorhören braucht einen anderen Ausgang als der Saal."));
    EXPECT_EQ(clients(), 1) << "no pre-listen client while it is of no use";

    ASSERT_NO_FATAL_FAILURE(choose("PrelistenOutputBox", QStringLiteral("Kopfhoerer")));
    EXPECT_EQ(clients(), 2);
    EXPECT_TRUE(prelisten(1)->isEnabled());
    EXPECT_FALSE(prelisten(2)->isEnabled()) << "a slot without a file";
    EXPECT_EQ(note(), QString());
    QTest::mouseClick(prelisten(1), Qt::LeftButton);
    EXPECT_EQ(console->prelistenSlot(), 1);
    EXPECT_TRUE(prelisten(1)->isChecked());

    // The system's default becomes the headphones, and with it the hall: the pre-listen ends at once.
    ASSERT_EQ(std::system("pactl set-default-sink klangor_phones"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(console->prelistenSlot(), 0, 10000);
    EXPECT_FALSE(prelisten(1)->isChecked());
    EXPECT_FALSE(prelisten(1)->isEnabled());
    ASSERT_NO_FATAL_FAILURE(choose("HallOutputBox", QStringLiteral("Saal-Interface")));
    EXPECT_TRUE(prelisten(1)->isEnabled());
    QTest::mouseClick(prelisten(1), Qt::LeftButton);
    EXPECT_TRUE(prelisten(1)->isChecked());
    QTest::mouseClick(prelisten(1), Qt::LeftButton);
    EXPECT_FALSE(prelisten(1)->isChecked()) << "pressed again, it stops";
    EXPECT_EQ(console->prelistenSlot(), 0);
}

TEST_F(SoundOutputs, ARememberedOutputMissingAtStartFallsBackWithANote)
{
    ASSERT_NO_FATAL_FAILURE(start("[output]\nhall=klangor_gone\nprelisten=klangor_phones\n"));
    EXPECT_EQ(console->hallOutput(), QString());
    EXPECT_EQ(box("HallOutputBox")->currentText(), TSoundForm::defaultOutputText);
    EXPECT_EQ(console->prelistenOutput(), QStringLiteral("klangor_phones"));
    EXPECT_EQ(box("PrelistenOutputBox")->currentText(), QStringLiteral("Kopfhoerer"));
    EXPECT_EQ(note(),
              QStringLiteral("Der gemerkte Saal-Ausgang „klangor_gone“ fehlt: der Saal spielt auf der "
                             "Standardausgabe."));
    EXPECT_TRUE(console->prelistenAvailable());
    EXPECT_EQ(kept("output/hall"), QStringLiteral("klangor_gone")) << "still remembered for the next start";
}

// The server hangs while the operator chooses both outputs, as the program runs (outputs opened in the background):
// the choices return while the pre-listen output is still opening, the window's timers fire on meanwhile, pre-listening
// stays off, and once the server answers the hall and the headphones each play on the output chosen for them.
TEST_F(SoundOutputs, AChoiceWhileTheServerHangsLeavesTheWindowFreeAndTakesEffectOnceItAnswers)
{
    ASSERT_NO_FATAL_FAILURE(start());
    console->setBackgroundOpens(true);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    sound.server().stall();
    choose("HallOutputBox", QStringLiteral("Saal-Interface"));
    choose("PrelistenOutputBox", QStringLiteral("Kopfhoerer"));
    // A server that took the connection and does not answer holds an open for a while (the engine's bound): the
    // choices came back before it ended.
    const bool openedBeforeTheChoiceReturned
        = engine->DeviceIsWorking(JingleConsole::prelistenDevice) || engine->ErrorGetCode() != audio::ERROR_INIT;
    const int ticksBefore = ticks;
    const bool timerFired = QTest::qWaitFor([&] { return ticks >= ticksBefore + 5; }, 10000);
    const bool prelistenWhileHanging = console->prelistenAvailable() || prelisten(1)->isEnabled();
    sound.server().resume();

    EXPECT_FALSE(openedBeforeTheChoiceReturned);
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(prelistenWhileHanging) << "pre-listening waits for its own output";
    EXPECT_EQ(console->hallOutput(), QStringLiteral("klangor_hall"));
    EXPECT_EQ(console->prelistenOutput(), QStringLiteral("klangor_phones"));
    QTRY_VERIFY_WITH_TIMEOUT(console->prelistenAvailable(), 10000);
    EXPECT_TRUE(prelisten(1)->isEnabled());
    QTest::mouseClick(prelisten(1), Qt::LeftButton);
    ASSERT_EQ(console->prelistenSlot(), 1);
    ASSERT_TRUE(console->pressPlay(1));
    QTRY_COMPARE_WITH_TIMEOUT(outputsPlayedOn(), (QStringList{"klangor_hall", "klangor_phones"}), 10000);
}

TEST(SoundOutputsWithoutServer, TheWindowSaysTheChoiceNeedsASoundServer)
{
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", "portaudio");
    const ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/klangor/native");
    auto engine = audio::createEngine();
    JingleConsole console(*engine);
    ASSERT_EQ(console.start([](const QString&) {}, [] {}), StartupOutcome::Running);
    TSoundForm form(console);
    for (const char* name : {"HallOutputBox", "PrelistenOutputBox"}) {
        auto* b = form.findChild<QComboBox*>(QString::fromLatin1(name));
        EXPECT_FALSE(b->isEnabled()) << name;
        EXPECT_EQ(b->currentText(), TSoundForm::defaultOutputText);
    }
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("OutputNote"))->text(),
              QStringLiteral("Ausgänge wählen und Vorhören geht nur mit einem Soundserver (PulseAudio oder "
                             "PipeWire)."));
}

} // namespace
