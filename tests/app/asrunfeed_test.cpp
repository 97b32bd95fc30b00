// The console's plays in the as-run log: a console on the real engine (no sound output, its clock in the test's hand)
// played and ended every way the console can, and the row each play writes.
#include "app/asrunfeed.h"
#include "asrun/csv.h"
#include "audio/bassladen.h"
#include "audio/faultyengine.h"
#include "console/consolefixture.h"
#include "console/enginenews.h"
#include "console/outputrouting.h"
#include "support/soundserver/sound_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {

using asrun::EndReason;

// The rows of the log's file of the test's day, its header first.
QList<QStringList> rowsOf(AsRunLog& log)
{
    log.waitForWrites();
    QFile file(log.dayFile(QDate(2026, 5, 16)));
    return csv::parse(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

// The report of a press while the hall's sound server does not answer.
QString notAnsweringReport()
{
    return errorReportText(serverNotAnsweringText, klangor::audio::ERROR_NOT_ANSWERING);
}

class AsRunFeedTest : public ConsoleFixture
{
protected:
    AsRunFeedTest()
    {
        log.setClock([] { return QDateTime(QDate(2026, 5, 16), QTime(20, 0)); });
    }

    // Runs the work queued for the window's thread, the feed's end of the turn included.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    QStringList lastRow()
    {
        log.waitForWrites();
        QFile file(log.dayFile(QDate(2026, 5, 16)));
        const QList<QStringList> rows = csv::parse(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return rows.size() > 1 ? rows.back() : QStringList();
    }

    // The engine's news as the console takes it.
    EngineNews* news() { return console.findChild<EngineNews*>(); }

    AsRunLog log{dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json"))};
    AsRunFeed feed{console, log};
};

TEST_F(AsRunFeedTest, EachEndTheConsoleShowsIsTold)
{
    struct Case
    {
        const char* how;
        std::function<void(int)> end;
        const char* reason;
    };
    const Case cases[] = {
        {"played to its end", [this](int) { play(2.5); }, "zu Ende gespielt"},
        {"stop button", [this](int n) { console.pressStop(n); }, "gestoppt"},
        {"fade button",
         [this](int n) {
             console.fadeClick(n);
             console.fadeTick(n);
         },
         "ausgeblendet"},
        {"Esc twice",
         [this](int) {
             console.escapePressed();
             console.escapePressed();
         },
         "Esc"},
        {"stop all", [this](int) { console.stopAll(); }, "alle gestoppt"},
        {"another file for the slot",
         [this](int n) { console.slot_laden(n, writeWav(QStringLiteral("neu.wav"), 1.0)); }, "gestoppt"},
        {"output lost", [this](int) { Q_EMIT news()->outputChanged(JingleConsole::hallDevice, false); },
         "Tonausgabe ausgefallen"},
        {"read error",
         [this](int n) {
             // The engine ends the stream as it does when the medium fails a read.
             play(0.5);
             engine->ChannelStop(stream(n));
             EndFileProc1(0, stream(n), klangor::audio::ERROR_READ, console.slot(n).play, news());
         },
         "Lesefehler"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        const QString path = writeWav(QStringLiteral("jingle %1.wav").arg(n), 2.0);
        console.slot_laden(n, path);
        ASSERT_TRUE(console.pressPlay(n)) << c.how;
        EXPECT_TRUE(log.playing(1, n)) << c.how;
        clockMs += 1000; // past the bounce guard
        c.end(n);
        settle();
        EXPECT_FALSE(log.playing(1, n)) << c.how;
        const QStringList row = lastRow();
        ASSERT_EQ(row.size(), asrun::ColumnCount) << c.how;
        EXPECT_EQ(row[asrun::SlotColumn], QString::number(n)) << c.how;
        EXPECT_EQ(row[asrun::PathColumn], path) << c.how;
        EXPECT_EQ(row[asrun::LengthColumn], QStringLiteral("2")) << c.how;
        EXPECT_EQ(row[asrun::ReasonColumn], QString::fromUtf8(c.reason)) << c.how;
        EXPECT_EQ(row[asrun::OutputColumn], QStringLiteral("Standardausgabe")) << c.how;
        Q_EMIT news()->outputChanged(JingleConsole::hallDevice, true);
    }
}

// A play's row carries the page it was started on, however it ends while that page is hidden, and even when a page
// before it is removed meanwhile (which gives its page another number).
TEST_F(AsRunFeedTest, APlayOnAHiddenPageEndsInARowOfItsPage)
{
    const QString ending = writeWav(QStringLiteral("ending.wav"), 2.0);
    const QString fading = writeWav(QStringLiteral("fading.wav"), 10.0);
    const QString stopped = writeWav(QStringLiteral("stopped.wav"), 10.0);
    ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 2);
    ASSERT_EQ(console.addPage(QStringLiteral("Ehrung")), 3);
    console.showPage(2);
    console.slot_laden(1, ending);
    console.slot_laden(2, fading);
    ASSERT_TRUE(console.pressPlay(1));
    ASSERT_TRUE(console.pressPlay(2));
    console.fadeClick(2);
    console.showPage(3);
    console.slot_laden(4, stopped);
    ASSERT_TRUE(console.pressPlay(4));
    console.showPage(1);
    EXPECT_TRUE(log.playing(2, 1));
    EXPECT_TRUE(log.playing(2, 2));
    EXPECT_TRUE(log.playing(3, 4));

    struct Case
    {
        const char* how;
        std::function<void()> end;
        QString path;
        const char* page;
        const char* slot;
        const char* reason;
    };
    const Case cases[] = {
        {"ends while hidden", [this] { play(2.5); }, ending, "2", "1", "zu Ende gespielt"},
        {"its fade ends while hidden",
         [this] { QMetaObject::invokeMethod(console.findChild<QTimer*>(QStringLiteral("Timer11_2")), "timeout"); },
         fading, "2", "2", "ausgeblendet"},
        {"stopped after an earlier page was removed",
         [this] {
             ASSERT_TRUE(console.removePage(1));
             console.showPage(2); // the page it was started on, numbered 2 now
             clockMs += 1000;
             ASSERT_TRUE(console.pressStop(4));
         },
         stopped, "3", "4", "gestoppt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.end();
        settle();
        const QStringList row = lastRow();
        ASSERT_EQ(row.size(), asrun::ColumnCount);
        EXPECT_EQ(row[asrun::PathColumn], c.path);
        EXPECT_EQ(row[asrun::PageColumn], QString::fromLatin1(c.page));
        EXPECT_EQ(row[asrun::SlotColumn], QString::fromLatin1(c.slot));
        EXPECT_EQ(row[asrun::ReasonColumn], QString::fromUtf8(c.reason));
    }
    EXPECT_FALSE(log.playing(2, 1));
    EXPECT_FALSE(log.playing(2, 2));
    EXPECT_FALSE(log.playing(3, 4));
}

// The seconds a row gives are what the hall output played, however the play ended: a sound server that stalls holds
// the jingle while the clock on the wall runs on, and the audience heard only what was played.
TEST_F(AsRunFeedTest, TheSecondsPlayedAreWhatTheOutputPlayed)
{
    const auto wall = std::make_shared<QDateTime>(QDate(2026, 5, 16), QTime(20, 0));
    log.setClock([wall] { return *wall; });
    struct Case
    {
        const char* how;
        double length;
        std::function<void(int)> end;
        const char* played;
        const char* reason;
    };
    const Case cases[] = {
        {"stopped by hand", 10.0,
         [this](int n) {
             play(3.2);
             clockMs += 1000;
             console.pressStop(n);
         },
         "3", "gestoppt"},
        {"played to its end", 2.0, [this](int) { play(2.5); }, "2", "zu Ende gespielt"},
        {"faded", 10.0,
         [this](int n) {
             play(4.2);
             console.fadeClick(n);
             play(1.5);
             console.fadeTick(n);
         },
         "6", "ausgeblendet"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ++n;
        console.slot_laden(n, writeWav(QStringLiteral("jingle %1.wav").arg(n), c.length));
        ASSERT_TRUE(console.pressPlay(n));
        *wall = wall->addSecs(3600); // the server stalled for an hour meanwhile
        c.end(n);
        settle();
        const QStringList row = lastRow();
        ASSERT_EQ(row.size(), asrun::ColumnCount);
        EXPECT_EQ(row[asrun::ReasonColumn], QString::fromUtf8(c.reason));
        EXPECT_EQ(row[asrun::PlayedColumn], QString::fromLatin1(c.played));
        EXPECT_NE(row[asrun::StartColumn], row[asrun::EndColumn]) << "the times are the wall's";
    }
}

// The engine withdrew a start that its stalled output did not take: the press is told, the slot is ready for the
// operator to press once more, and it was no play; the next press plays and is one.
TEST_F(AsRunFeedTest, AStartTheOutputDidNotTakeIsToldAndNoPlay)
{
    console.slot_laden(1, writeWav(QStringLiteral("a.wav"), 2.0));
    ASSERT_TRUE(console.pressPlay(1));
    const std::uint64_t withdrawn = console.slot(1).play;
    engine->ChannelStop(stream(1)); // the engine leaves a withdrawn start as if it had never been
    EndFileProc1(0, stream(1), klangor::audio::ERROR_NOT_ANSWERING, withdrawn, news());
    settle();
    EXPECT_EQ(console.state(1), JingleConsole::SlotState::Ready);
    EXPECT_EQ(console.slot(1).countdown, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], notAnsweringReport());
    EXPECT_FALSE(log.playing(1, 1));

    clockMs += 1000;
    ASSERT_TRUE(console.pressPlay(1));
    // A late word of the withdrawn start does not touch the play under way.
    EndFileProc1(0, stream(1), klangor::audio::ERROR_NOT_ANSWERING, withdrawn, news());
    settle();
    EXPECT_TRUE(console.isPlaying(1));
    play(2.5);
    settle();
    const QList<QStringList> rows = rowsOf(log);
    ASSERT_EQ(rows.size(), 2) << "the withdrawn start is no play";
    EXPECT_EQ(rows[1][asrun::ReasonColumn], QStringLiteral("zu Ende gespielt"));
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AsRunFeedTest, APreListenIsNoPlay)
{
    console.slot_laden(1, writeWav(QStringLiteral("a.wav"), 1.0));
    console.pressPrelisten(1);
    settle();
    EXPECT_FALSE(log.playing(1, 1));
}

// A console on an engine whose output is gone: a press fails, and sounded nowhere.
class AsRunFeedWithoutOutput : public EngineFixture
{
protected:
    AsRunFeedWithoutOutput()
    {
        // A clock of its own: the fixture's engine, which goes below, takes its end notifications off its clock.
        clock = std::make_shared<klangor::audio::ManualClock>();
        auto faultyEngine = std::make_unique<FaultyEngine>(clock);
        faulty = faultyEngine.get();
        engine = std::move(faultyEngine);
        engine->Init(0, rate, 0, nullptr, nullptr);
        console = std::make_unique<JingleConsole>(*engine);
        console->setClock([this] { return clockMs; });
        feed = std::make_unique<AsRunFeed>(*console, log);
        log.setClock([] { return QDateTime(QDate(2026, 5, 16), QTime(20, 0)); });
    }

    FaultyEngine* faulty = nullptr;
    qint64 clockMs = 0;
    AsRunLog log{dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json"))};
    std::unique_ptr<JingleConsole> console; // goes before the engine
    std::unique_ptr<AsRunFeed> feed;
};

TEST_F(AsRunFeedWithoutOutput, AStartTheEngineRefusedLeavesNoRow)
{
    console->slot_laden(1, writeWav(QStringLiteral("a.wav"), 2.0));
    faulty->setOutputWorking(false);
    ASSERT_TRUE(console->pressPlay(1));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(console->isPlaying(1));
    EXPECT_FALSE(log.playing(1, 1));

    faulty->setOutputWorking(true);
    clockMs += 1000;
    ASSERT_TRUE(console->pressPlay(1));
    clockMs += 1000;
    ASSERT_TRUE(console->pressStop(1));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    log.waitForWrites();
    QFile file(log.dayFile(QDate(2026, 5, 16)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csv::parse(file.readAll());
    ASSERT_EQ(rows.size(), 2) << "the refused start is no play";
    EXPECT_EQ(rows[1][asrun::ReasonColumn], QStringLiteral("gestoppt"));
}

// While the hall's sound server stalls, a press is refused at once and told as a server that does not answer, even
// after it has answered all evening (not as an output that is gone: the jingles under way go on with it). No play.
TEST_F(AsRunFeedWithoutOutput, APressWhileTheServerStallsIsToldAndNoPlay)
{
    std::vector<QString> reports;
    QObject::connect(console.get(), &JingleConsole::errorReported,
                     [&](const QString& text) { reports.push_back(text); });
    console->slot_laden(1, writeWav(QStringLiteral("a.wav"), 2.0));
    console->slot_laden(2, writeWav(QStringLiteral("b.wav"), 10.0));
    ASSERT_TRUE(console->pressPlay(2));
    play(1.0);
    faulty->outputAnswering = false;
    ASSERT_TRUE(console->pressPlay(1));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(console->isPlaying(1));
    EXPECT_EQ(console->slot(1).countdown, 0);
    EXPECT_TRUE(console->isPlaying(2)) << "the jingle under way is not stopped";
    EXPECT_FALSE(log.playing(1, 1));
    EXPECT_TRUE(log.playing(1, 2));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], notAnsweringReport());
}

// A console on the real engine and a PulseAudio server of the test's own that stalls (SIGSTOP) in the middle of the
// show and goes on (SIGCONT), with the as-run log on a clock of the test's.
class AsRunFeedOnAStallingServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(sound.start());
        if (IsSkipped()) {
            return;
        }
        engine = klangor::audio::createEngine();
        console.emplace(*engine);
        ASSERT_EQ(console->start([](const QString&) {}, [] {}), StartupOutcome::Running);
        console->setClock([this] { return clockMs; });
        feed.emplace(*console, log);
        log.setClock([wall = wall] { return *wall; });
        QObject::connect(&*console, &JingleConsole::errorReported,
                         [this](const QString& text) { reports.push_back(text); });
    }

    // Runs the window's thread until `done`, at most 10 s: the sound server is a process of its own.
    template <typename Done> static bool runUntil(Done&& done)
    {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        return done();
    }

    void load(int n, double seconds)
    {
        const QString path = dir.filePath(QStringLiteral("jingle %1.wav").arg(n));
        testsupport::writeSineWav(path, seconds, 44100);
        console->slot_laden(n, path);
        ASSERT_TRUE(runUntil([&] { return console->slot(n).stream != 0; }));
    }

    double played(int n)
    {
        const klangor::audio::Handle stream = console->slot(n).stream;
        return engine->ChannelBytes2Seconds(stream, engine->ChannelGetPosition(stream, klangor::audio::POS_BYTE));
    }

    QTemporaryDir dir;
    klangor::test::OwnSoundServer sound{dir.path().toStdString()};
    std::unique_ptr<klangor::audio::Engine> engine;
    AsRunLog log{dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json"))};
    std::optional<JingleConsole> console; // after the engine and the log: goes first
    std::optional<AsRunFeed> feed;
    std::shared_ptr<QDateTime> wall = std::make_shared<QDateTime>(QDate(2026, 5, 16), QTime(20, 0));
    std::vector<QString> reports;
    qint64 clockMs = 0; // the console's clock: only the test moves it
};

TEST_F(AsRunFeedOnAStallingServer, APressWhileItStallsIsToldAndTheJingleUnderWayGoesOn)
{
    load(4, 20.0);
    load(5, 3.0);
    load(6, 3.0);
    ASSERT_TRUE(console->pressPlay(4));
    ASSERT_TRUE(runUntil([&] { return played(4) >= 0.5; }));

    sound.server().stall();
    *wall = wall->addSecs(600); // the stall's minutes on the wall
    // Pressed before the stall shows, the start is withdrawn a quarter second on; pressed later, refused at once.
    ASSERT_TRUE(console->pressPlay(5));
    const bool told = runUntil([&] { return !console->isPlaying(5); });
    const std::vector<QString> reportsOfFirst = reports;
    const bool refusedAtOnce = console->pressPlay(6) && !console->isPlaying(6);
    const bool underWay = console->isPlaying(4);
    const double held = played(4);
    sound.server().resume();

    EXPECT_TRUE(told) << "the press was told";
    ASSERT_EQ(reportsOfFirst.size(), 1u);
    EXPECT_EQ(reportsOfFirst[0], notAnsweringReport());
    EXPECT_TRUE(refusedAtOnce) << "a press once the stall shows is refused at once";
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(underWay) << "the jingle under way is held, not stopped";
    EXPECT_EQ(console->state(5), JingleConsole::SlotState::Ready);
    EXPECT_FALSE(log.playing(1, 5));
    EXPECT_FALSE(log.playing(1, 6));

    ASSERT_TRUE(runUntil([&] { return played(4) >= held + 0.3; })) << "the jingle goes on once the server answers";
    clockMs += 1000; // past the bounce guard
    ASSERT_TRUE(console->pressPlay(6)) << "a press once it answers plays";
    EXPECT_TRUE(console->isPlaying(6));
    EXPECT_TRUE(runUntil([&] { return played(6) >= 0.5; }));
    EXPECT_TRUE(console->isPlaying(6));
    EXPECT_EQ(reports.size(), 2u);
    const double playedOfFour = played(4);
    console->stopAll();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents();

    const QList<QStringList> rows = rowsOf(log);
    ASSERT_EQ(rows.size(), 3) << "the jingle under way and the press after the stall; the presses during it are none";
    for (const QStringList& row : rows.mid(1)) {
        ASSERT_EQ(row.size(), asrun::ColumnCount);
    }
    EXPECT_EQ(rows[1][asrun::SlotColumn], QStringLiteral("4"));
    EXPECT_EQ(rows[1][asrun::PlayedColumn], QString::number(std::llround(playedOfFour)))
        << "what the output played, not the stall's minutes";
    EXPECT_EQ(rows[2][asrun::SlotColumn], QStringLiteral("6"));
}

} // namespace
