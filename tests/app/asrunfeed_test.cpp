// The console's plays in the as-run log: a console on the real engine (no sound output, its clock in the test's hand)
// played and ended every way the console can, and the row each play writes.
#include "app/asrunfeed.h"
#include "asrun/csv.h"
#include "audio/faultyengine.h"
#include "console/consolefixture.h"
#include "console/enginenews.h"

#include <QFile>
#include <QTimer>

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

} // namespace
