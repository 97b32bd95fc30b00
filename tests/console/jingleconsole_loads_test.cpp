// How files reach the slots: a playlist's "..." lines, NUL bytes in a playlist, loads in the background from a
// medium that hangs (the window never waits, the slots fill in in order with the usual reports), and a read error
// of a playing jingle's medium. The medium is a FUSE file system of the test's own.
#include "audio/engine/manual_clock.h"
#include "console/consolefixture.h"
#include "support/medium/fuse_medium.h"

#include <QFile>

namespace audio = klangor::audio;
using namespace std::chrono_literals;

namespace {

class ConsoleLoads : public ConsoleFixture
{
protected:
    void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A playlist's file that cannot be opened is named; an empty line names none.
    static QString createError(int code, const QString& path = QString())
    {
        return QStringLiteral("Error creating stream!%1\r\n(Error code: %2)")
            .arg(path.isEmpty() ? QString() : QStringLiteral("\r\n") + path)
            .arg(code);
    }

    // With background loads a playlist file is read on a thread too: its lines reach the slots once the window's
    // thread takes the read. Takes what has arrived until a call on `name` hangs (bounded).
    static bool takeReadsUntilHang(const klangor::test::FuseMedium& medium, const std::string& name)
    {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::sendPostedEvents();
            if (medium.waitForHang(name, 100ms)) {
                return true;
            }
        }
        return false;
    }
};

// "..." is the format's mark for a slot without a file: the slot is emptied without a word. An empty line and a file
// that is not there are still reported, in the order of the slots.
TEST_F(ConsoleLoads, AThreeDotLineEmptiesItsSlotWithoutAReport)
{
    const audio::Handle old8 = [&] {
        console.slot_laden(8, writeWav(QStringLiteral("old 8.wav"), 2.0));
        return stream(8);
    }();
    const QString list = dir.filePath(QStringLiteral("gaps.lst"));
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    writeFile(list,
              (writeWav("a.wav", 1.2) + "\r\n...\r\n\r\n" + missing + "\r\n...\r\n...\r\n...\r\n...\r\n").toUtf8());

    QString message;
    ASSERT_TRUE(console.loadPlaylist(list, &message));

    EXPECT_EQ(console.slot(1).title, QStringLiteral("a.wav"));
    EXPECT_EQ(stream(2), 0u);
    EXPECT_EQ(console.slot(2).title, QStringLiteral("..."));
    EXPECT_EQ(stream(8), 0u) << "emptied as before";
    EXPECT_FALSE(engine->StreamFree(old8)) << "its stream is let go";
    EXPECT_EQ(reports,
              (std::vector<QString>{createError(audio::ERROR_FILEOPEN), createError(audio::ERROR_FILEOPEN, missing)}))
        << "the empty line (slot 3) and the missing file (slot 4)";
}

// A NUL byte in a playlist is skipped: every line after it still reaches its slot.
TEST_F(ConsoleLoads, APlaylistWithNulBytesLoadsEveryLine)
{
    const QString list = dir.filePath(QStringLiteral("nul.lst"));
    QByteArray text = writeWav("a.wav", 1.2).toUtf8() + "\r\n";
    text += QByteArray(1, '\0') + writeWav("b.wav", 1.2).toUtf8() + "\r\n";
    text += writeWav("c.wav", 1.2).toUtf8() + QByteArray(3, '\0') + "\r\n" + QByteArray(512, '\0');
    writeFile(list, text);

    QString message;
    ASSERT_TRUE(console.loadPlaylist(list, &message));
    EXPECT_EQ(console.slot(1).title, QStringLiteral("a.wav"));
    EXPECT_EQ(console.slot(2).title, QStringLiteral("b.wav"));
    EXPECT_EQ(console.slot(3).title, QStringLiteral("c.wav"));
    EXPECT_TRUE(reports.empty());
}

// With background loads a playlist whose first file hangs on its medium is taken at once: the slot is not ready (a
// press fails through its error path), a playing jingle plays on, and once the medium answers the slots fill in
// with the reports in the playlist's order.
TEST_F(ConsoleLoads, BackgroundLoadsNeverWaitOnTheMediumAndFillInInOrder)
{
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const QString onMedium = QString::fromStdString(medium.mountPoint().string()) + u'/';
    testsupport::writeSineWav(QString::fromStdString((medium.source() / "a.wav").string()), 1.5);
    testsupport::writeSineWav(QString::fromStdString((medium.source() / "b.wav").string()), 2.5);
    console.setBackgroundLoads(true);
    console.slot_laden(9, writeWav(QStringLiteral("playing.wav"), 20.0));
    ASSERT_TRUE(console.waitForLoads(10000));
    ASSERT_TRUE(console.pressPlay(9));

    medium.setRules(R"({"files": {"a.wav": {"hang_open": true}}})");
    const QString list = dir.filePath(QStringLiteral("medium.lst"));
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    writeFile(list, (onMedium + "a.wav\r\n" + missing + "\r\n" + onMedium + "b.wav\r\n...\r\n").toUtf8());
    QString message;
    ASSERT_TRUE(console.loadPlaylist(list, &message));
    ASSERT_TRUE(takeReadsUntilHang(medium, "a.wav"));
    EXPECT_TRUE(console.loading());
    EXPECT_EQ(stream(1), 0u);

    clockMs += 1000;
    console.pressPlay(1);
    EXPECT_EQ(console.state(1), JingleConsole::SlotState::Ready);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Error playing stream!"))) << reports[0].toStdString();
    play(0.5);
    EXPECT_EQ(activity(9), audio::ACTIVE_PLAYING) << "the playing jingle plays on";

    medium.setRules("{}");
    ASSERT_TRUE(console.waitForLoads(10000));
    EXPECT_EQ(console.slot(1).title, QStringLiteral("a.wav"));
    EXPECT_NE(stream(1), 0u);
    EXPECT_EQ(stream(2), 0u);
    EXPECT_EQ(console.slot(3).title, QStringLiteral("b.wav"));
    EXPECT_EQ(console.slot(3).total, 2);
    EXPECT_EQ(stream(4), 0u);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), createError(audio::ERROR_FILEOPEN, missing))
        << "slot 2's file, and no word on slot 4's \"...\"";
    clockMs += 1000;
    EXPECT_TRUE(console.pressPlay(1));
    EXPECT_EQ(console.state(9), JingleConsole::SlotState::Playing);
}

// A slot loaded again (or emptied) while its earlier load still waits on the medium keeps what came last.
TEST_F(ConsoleLoads, ALaterLoadOfTheSameSlotWins)
{
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    testsupport::writeSineWav(QString::fromStdString((medium.source() / "slow.wav").string()), 1.5);
    console.setBackgroundLoads(true);
    medium.setRules(R"({"files": {"slow.wav": {"hang_open": true}}})");
    console.slot_laden(5, QString::fromStdString((medium.mountPoint() / "slow.wav").string()));
    ASSERT_TRUE(medium.waitForHang("slow.wav", 5s));
    console.slot_laden(5, writeWav(QStringLiteral("quick.wav"), 3.2));
    ASSERT_TRUE(console.waitForLoads(10000)) << "the hung load no longer counts";
    EXPECT_EQ(console.slot(5).title, QStringLiteral("quick.wav"));
    const audio::Handle quick = stream(5);

    // The hung load ends now, after the slot was loaded again: its stream must not reach the slot.
    medium.setRules("{}");
    console.slot_laden(6, writeWav(QStringLiteral("other.wav"), 1.0));
    ASSERT_TRUE(console.waitForLoads(10000));
    EXPECT_EQ(stream(5), quick);
    EXPECT_EQ(console.slot(5).title, QStringLiteral("quick.wav"));
    EXPECT_TRUE(reports.empty());
}

// A playlist file on a medium that hangs: the window never waits for it, the slots keep their files meanwhile (a file
// chosen meanwhile stays), and the list is assigned once it is read. A list that cannot be read says so as before.
TEST_F(ConsoleLoads, APlaylistOnAHangingMediumIsReadInTheBackground)
{
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const QString onMedium = QString::fromStdString(medium.mountPoint().string()) + u'/';
    const QString first = writeWav(QStringLiteral("first.wav"), 1.2);
    const QString second = writeWav(QStringLiteral("second.wav"), 2.2);
    writeFile(QString::fromStdString((medium.source() / "show.lst").string()),
              (first + "\r\n" + second + "\r\n").toUtf8());
    writeFile(QString::fromStdString((medium.source() / "broken.lst").string()), "x\r\n");
    console.setBackgroundLoads(true);
    console.slot_laden(1, writeWav(QStringLiteral("old 1.wav"), 3.0));
    console.slot_laden(3, writeWav(QStringLiteral("old 3.wav"), 3.0));
    ASSERT_TRUE(console.waitForLoads(10000));

    medium.setRules(R"({"files": {"show.lst": {"hang_open": true}}})");
    QString message;
    ASSERT_TRUE(console.loadPlaylist(onMedium + "show.lst", &message)) << "returns at once";
    ASSERT_TRUE(medium.waitForHang("show.lst", 5s));
    EXPECT_TRUE(console.loading());
    EXPECT_EQ(console.slot(1).title, QStringLiteral("old 1.wav"));
    console.slot_laden(3, writeWav(QStringLiteral("chosen 3.wav"), 1.0));

    medium.setRules("{}");
    ASSERT_TRUE(console.waitForLoads(10000));
    EXPECT_EQ(console.slot(1).title, QStringLiteral("first.wav"));
    EXPECT_EQ(console.slot(2).title, QStringLiteral("second.wav"));
    EXPECT_EQ(console.slot(3).title, QStringLiteral("chosen 3.wav")) << "chosen after the list was asked for";
    EXPECT_EQ(console.playlist().lines().value(0), first);
    EXPECT_TRUE(reports.empty());

    medium.setRules(R"({"files": {"broken.lst": {"eio_open": true}}})");
    ASSERT_TRUE(console.loadPlaylist(onMedium + "broken.lst", &message));
    ASSERT_TRUE(console.waitForLoads(10000));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Die Playliste konnte nicht gelesen werden:\r\n") + onMedium
                                      + QStringLiteral("broken.lst\r\n")))
        << reports[0].toStdString();
    EXPECT_EQ(console.slot(1).title, QStringLiteral("first.wav")) << "nothing changed";
}

// Two playlists asked for one after the other: the one asked for last is assigned, also when the first one's medium
// answers only after it.
TEST_F(ConsoleLoads, APlaylistAskedForLaterWinsOverOneStillBeingRead)
{
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    writeFile(QString::fromStdString((medium.source() / "old.lst").string()),
              (writeWav(QStringLiteral("old.wav"), 1.0) + "\r\n").toUtf8());
    const QString newList = dir.filePath(QStringLiteral("new.lst"));
    writeFile(newList, (writeWav(QStringLiteral("new.wav"), 1.0) + "\r\n").toUtf8());
    console.setBackgroundLoads(true);
    medium.setRules(R"({"files": {"old.lst": {"hang_open": true}}})");
    QString message;
    ASSERT_TRUE(console.loadPlaylist(QString::fromStdString((medium.mountPoint() / "old.lst").string()), &message));
    ASSERT_TRUE(medium.waitForHang("old.lst", 5s));
    ASSERT_TRUE(console.loadPlaylist(newList, &message));
    for (int i = 0; i < 100 && console.slot(1).title != QStringLiteral("new.wav"); ++i) {
        console.waitForLoads(50);
    }
    ASSERT_EQ(console.slot(1).title, QStringLiteral("new.wav"));

    medium.setRules("{}");
    ASSERT_TRUE(console.waitForLoads(10000));
    EXPECT_EQ(console.slot(1).title, QStringLiteral("new.wav")) << "the older list came too late";
    EXPECT_EQ(console.playlist().lines().value(0), dir.filePath(QStringLiteral("new.wav")));
}

// A medium that fails mid-jingle: the report names the file, once, and the slot is ready again; the next press
// plays from the beginning.
TEST(ConsoleReadError, AReadErrorIsReportedOnceNamingTheFileAndTheSlotIsReadyAgain)
{
    QTemporaryDir dir;
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    // Every file is read from its medium as it plays: a short test file stands for a long one.
    const auto clock = std::make_shared<audio::ManualClock>();
    const auto engine = audio::createEngine({.manualClock = clock, .nullOutput = true, .wholeFileLimit = 0});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    std::vector<QString> reports;
    {
        JingleConsole console(*engine);
        qint64 clockMs = 0;
        console.setClock([&clockMs] { return clockMs; });
        QObject::connect(&console, &JingleConsole::errorReported,
                         [&reports](const QString& text) { reports.push_back(text); });
        testsupport::writeSineWav(QString::fromStdString((medium.source() / "fails.wav").string()), 6.0);
        const QString path = QString::fromStdString((medium.mountPoint() / "fails.wav").string());
        console.slot_laden(1, path);
        medium.setRules(R"({"files": {"fails.wav": {"eio_after": 264600}}})"); // after 3 s (mono)
        ASSERT_TRUE(console.pressPlay(1));
        for (int i = 0; i < 100 && console.isPlaying(1); ++i) {
            clock->Advance(4410);
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(console.state(1), JingleConsole::SlotState::Ready);
        EXPECT_EQ(reports, (std::vector<QString>{readErrorText(path) + QStringLiteral("\r\n(Error code: 16)")}));
        clock->Advance(44100);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(reports.size(), 1u) << "once";
        medium.setRules("{}");
        clockMs += 1000;
        ASSERT_TRUE(console.pressPlay(1));
        clock->Advance(44100);
        EXPECT_EQ(engine->ChannelIsActive(console.slot(1).stream), audio::ACTIVE_PLAYING);
    }
}

} // namespace
