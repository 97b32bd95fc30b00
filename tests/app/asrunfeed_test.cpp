// The console's plays in the as-run log: a console on the real engine (no sound output, its clock in the test's hand)
// played and ended every way the console can, and the row each play writes.
#include "app/asrunfeed.h"
#include "asrun/csv.h"
#include "audio/faultyengine.h"
#include "console/consolefixture.h"
#include "console/enginenews.h"

#include <QFile>

namespace {

using asrun::EndReason;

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

    AsRunLog log{dir.filePath(QStringLiteral("log"))};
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
        EXPECT_TRUE(log.playing(AsRunFeed::page, n)) << c.how;
        clockMs += 1000; // past the bounce guard
        c.end(n);
        settle();
        EXPECT_FALSE(log.playing(AsRunFeed::page, n)) << c.how;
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

TEST_F(AsRunFeedTest, APreListenIsNoPlay)
{
    console.slot_laden(1, writeWav(QStringLiteral("a.wav"), 1.0));
    console.pressPrelisten(1);
    settle();
    EXPECT_FALSE(log.playing(AsRunFeed::page, 1));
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
    AsRunLog log{dir.filePath(QStringLiteral("log"))};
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
    EXPECT_FALSE(log.playing(AsRunFeed::page, 1));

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

} // namespace
