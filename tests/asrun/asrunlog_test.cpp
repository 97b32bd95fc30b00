// The as-run log: the row each way of ending a play writes, names that would break a CSV file read back by two CSV
// readers, a play cut short by a crash completed at the next start, a disk that is full or fills during a play, rows
// that a folder does not take kept in the journal across a quit or a crash, and a quit while the log's medium hangs.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "support/medium/fuse_medium.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using asrun::EndReason;

// The journal of a log whose day files go into `folder`: in a state folder beside it, as on a computer whose log
// goes onto a stick and whose state stays on its own disk.
QString journalOf(const QString& folder)
{
    return QFileInfo(folder).path() + QStringLiteral("/state/") + AsRunLog::journalName;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AsRunLogTest : public ::testing::Test
{
protected:
    AsRunLogTest() { useClockOf(log); }

    void useClockOf(AsRunLog& l)
    {
        l.setClock([this] { return now; });
        l.setHost(QStringLiteral("saal-pc"));
    }

    QList<QStringList> rows(const AsRunLog& l) { return csv::parse(readAll(l.dayFile(day))); }

    QTemporaryDir dir;
    const QDate day{2026, 5, 16};
    // Local time, as the program's clock gives it.
    QDateTime now{day, QTime(21, 4, 7)};
    AsRunLog log{dir.filePath(QStringLiteral("log")), journalOf(dir.filePath(QStringLiteral("log")))};
};

TEST_F(AsRunLogTest, EachWayOfEndingWritesItsRow)
{
    struct Case
    {
        EndReason reason;
        const char* written;
    };
    const Case cases[] = {
        {EndReason::End, "zu Ende gespielt"},  {EndReason::Stopped, "gestoppt"},
        {EndReason::Faded, "ausgeblendet"},    {EndReason::Escape, "Esc"},
        {EndReason::StopAll, "alle gestoppt"}, {EndReason::OutputLost, "Tonausgabe ausgefallen"},
        {EndReason::ReadError, "Lesefehler"},  {EndReason::ProgramEnded, "Programm beendet"},
    };
    QStringList starts;
    for (const Case& c : cases) {
        const int slot = int(starts.size()) % 9 + 1;
        starts << asrun::timeText(now);
        log.playStarted(1, slot, QStringLiteral("/media/stick/Tor %1.mp3").arg(slot), 42, QStringLiteral("Saal"));
        EXPECT_TRUE(log.playing(1, slot));
        now = now.addMSecs(12400);
        log.playEnded(1, slot, c.reason);
        EXPECT_FALSE(log.playing(1, slot));
        now = now.addSecs(3);
    }
    log.waitForWrites();

    const QList<QStringList> written = rows(log);
    ASSERT_EQ(written.size(), qsizetype(std::size(cases)) + 1);
    EXPECT_EQ(written[0], asrun::columnNames());
    const QString offset = asrun::timeText(now).right(6);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const QString slot = QString::number(i % 9 + 1);
        const QDateTime start = QDateTime(day, QTime(21, 4, 7)).addMSecs(i * 15400);
        const QStringList expected{start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + offset,
                                   start.addMSecs(12400).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + offset,
                                   QStringLiteral("1"),
                                   slot,
                                   QStringLiteral("/media/stick/Tor %1.mp3").arg(slot),
                                   QStringLiteral("Tor %1.mp3").arg(slot), // no tags: the file's name
                                   QString(),
                                   QString(),
                                   QString(),
                                   QStringLiteral("42"),
                                   QStringLiteral("12"),
                                   QString::fromUtf8(cases[i].written),
                                   QStringLiteral("Saal"),
                                   QStringLiteral("saal-pc")};
        EXPECT_EQ(written[i + 1], expected) << cases[i].written;
        EXPECT_EQ(written[i + 1][0], starts[i]);
    }
    // Nothing is under way any more.
    EXPECT_FALSE(QFile::exists(journalOf(log.folder())));
}

TEST_F(AsRunLogTest, TheFileOpensInSpreadsheetsAsUtf8WithSemicolons)
{
    log.playStarted(1, 1, QStringLiteral("/a.wav"), 1, QStringLiteral("Saal"));
    log.playEnded(1, 1, EndReason::End);
    log.waitForWrites();
    const QByteArray bytes = readAll(log.dayFile(day));
    EXPECT_TRUE(bytes.startsWith(
        "\xEF\xBB\xBF"
        "\"Beginn\";\"Ende\";\"Seite\";\"Platz\";\"Datei\";\"Titel\";\"Interpret\";\"Komponist\";\"ISRC\";"
        "\"L\xC3\xA4nge (s)\";\"Gespielt (s)\";\"Beendet durch\";\"Saal-Ausgang\";\"Rechner\"\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(QFileInfo(log.dayFile(day)).fileName(), QStringLiteral("klangor-2026-05-16.csv"));
}

// Python's csv module stands for the spreadsheets: another reader than the program's own.
QList<QStringList> readWithPython(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 could not read the file: " << python.readAllStandardError().toStdString();
        return {};
    }
    QList<QStringList> records;
    for (const QVariant& record : QJsonDocument::fromJson(python.readAllStandardOutput()).toVariant().toList()) {
        records << record.toStringList();
    }
    return records;
}

TEST_F(AsRunLogTest, NamesThatWouldBreakARowSurvive)
{
    const QStringList paths{
        QStringLiteral("/media/stick/Tor, Tor; \"Tor\".mp3"),
        QStringLiteral("/media/stick/zwei\nZeilen\r\nund mehr.wav"),
        QStringLiteral("/media/stick/Grüße aus Köln – Straßenfest ♪.mp3"),
        QStringLiteral("/media/stick/ Leerzeichen .mp3"),
    };
    int slot = 0;
    for (const QString& path : paths) {
        log.playStarted(1, ++slot, path, 5, QStringLiteral("Focusrite \"Scarlett\"; 2i2"));
        log.playEnded(1, slot, EndReason::End);
    }
    log.waitForWrites();

    for (const QList<QStringList>& read : {rows(log), readWithPython(log.dayFile(day))}) {
        ASSERT_EQ(read.size(), paths.size() + 1);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            ASSERT_EQ(read[i + 1].size(), asrun::ColumnCount);
            EXPECT_EQ(read[i + 1][asrun::PathColumn], paths[i]);
            EXPECT_EQ(read[i + 1][asrun::TitleColumn], paths[i].section(u'/', -1));
            EXPECT_EQ(read[i + 1][asrun::OutputColumn], QStringLiteral("Focusrite \"Scarlett\"; 2i2"));
        }
    }
}

TEST_F(AsRunLogTest, APlayCutShortByACrashIsCompletedAtTheNextStart)
{
    const QString folder = log.folder();
    {
        // A run that dies with slot 4 sounding: its row was never written, and the program was last seen alive at the
        // last heartbeat.
        AsRunLog dying(folder, journalOf(folder));
        useClockOf(dying);
        dying.playStarted(1, 2, QStringLiteral("/j/kurz.mp3"), 3, QStringLiteral("Saal"));
        now = now.addSecs(3);
        dying.playEnded(1, 2, EndReason::End);
        dying.playStarted(1, 4, QStringLiteral("/j/lang.mp3"), 300, QStringLiteral("Saal"));
        for (int beat = 0; beat < 4; ++beat) {
            now = now.addMSecs(AsRunLog::heartbeatMs);
            dying.heartbeat();
        }
        dying.waitForWrites();
        now = now.addSecs(2); // the crash, before the next heartbeat
    }
    EXPECT_EQ(rows(log).size(), 2);

    now = now.addSecs(60);
    log.completeInterrupted();
    log.waitForWrites();
    const QList<QStringList> written = rows(log);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[2][asrun::SlotColumn], QStringLiteral("4"));
    EXPECT_EQ(written[2][asrun::PathColumn], QStringLiteral("/j/lang.mp3"));
    EXPECT_EQ(written[2][asrun::StartColumn], asrun::timeText(QDateTime(day, QTime(21, 4, 10))));
    EXPECT_EQ(written[2][asrun::EndColumn], asrun::timeText(QDateTime(day, QTime(21, 4, 30))));
    EXPECT_EQ(written[2][asrun::PlayedColumn], QStringLiteral("20"));
    EXPECT_EQ(written[2][asrun::ReasonColumn], QStringLiteral("Programm beendet"));
    EXPECT_EQ(written[2][asrun::HostColumn], QStringLiteral("saal-pc"));

    // Completed once: a start after that finds nothing under way.
    AsRunLog again(folder, journalOf(folder));
    again.completeInterrupted();
    again.waitForWrites();
    EXPECT_EQ(rows(again).size(), 3);
}

TEST_F(AsRunLogTest, AProcessKilledMidPlayHasItsPlayCompletedAtTheNextStart)
{
    // The child is this test run again up to the statement below (a fresh process, not a fork of one with threads);
    // it finds the parent's folder in its environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const folderVariable = "KLANGOR_ASRUN_TEST_FOLDER";
    const QString folder
        = qEnvironmentVariableIsSet(folderVariable) ? qEnvironmentVariable(folderVariable) : log.folder();
    qputenv(folderVariable, folder.toLocal8Bit());
    EXPECT_EXIT(
        {
            AsRunLog dying(folder, journalOf(folder));
            useClockOf(dying);
            dying.playStarted(1, 5, QStringLiteral("/j/Einmarsch.mp3"), 90, QStringLiteral("Saal"));
            now = now.addSecs(15);
            dying.heartbeat();
            dying.waitForWrites();
            ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    qunsetenv(folderVariable);

    AsRunLog next(folder, journalOf(folder));
    useClockOf(next);
    next.completeInterrupted();
    next.waitForWrites();
    const QList<QStringList> written = rows(next);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1][asrun::SlotColumn], QStringLiteral("5"));
    EXPECT_EQ(written[1][asrun::StartColumn], asrun::timeText(now));
    EXPECT_EQ(written[1][asrun::EndColumn], asrun::timeText(now.addSecs(15)));
    EXPECT_EQ(written[1][asrun::PlayedColumn], QStringLiteral("15"));
    EXPECT_EQ(written[1][asrun::ReasonColumn], QStringLiteral("Programm beendet"));
}

TEST_F(AsRunLogTest, ARowWrittenJustBeforeTheCrashIsNotWrittenTwice)
{
    const QString openPlays = journalOf(log.folder());
    log.playStarted(1, 7, QStringLiteral("/j/a.mp3"), 10, QStringLiteral("Saal"));
    log.waitForWrites();
    const QByteArray underWay = readAll(openPlays);
    ASSERT_FALSE(underWay.isEmpty());
    now = now.addSecs(10);
    log.playEnded(1, 7, EndReason::End);
    log.waitForWrites();
    // The crash came between the row and the record of the plays still under way.
    QFile file(openPlays);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(underWay);
    file.close();

    AsRunLog next(log.folder(), openPlays);
    next.completeInterrupted();
    next.waitForWrites();
    const QList<QStringList> written = rows(next);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1][asrun::ReasonColumn], QStringLiteral("zu Ende gespielt"));
    EXPECT_FALSE(QFile::exists(openPlays));
}

ssize_t fullDiskWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

// A disk that takes the first bytes of a write and then is full: no half row may stay behind.
ssize_t halfThenFullWrite(int fd, const void* data, std::size_t size)
{
    static bool wrote = false;
    wrote = !wrote;
    if (wrote) {
        return ::write(fd, data, std::min<std::size_t>(size, 7));
    }
    errno = ENOSPC;
    return -1;
}

int fullDiskFsync(int)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(AsRunLogTest, AFullDiskIsReportedOnceAndTheRowsComeLater)
{
    QSignalSpy reports(&log, &AsRunLog::writeFailed);
    log.playStarted(1, 1, QStringLiteral("/j/1.mp3"), 5, QStringLiteral("Saal"));
    log.playEnded(1, 1, EndReason::End);
    log.waitForWrites();
    ASSERT_EQ(rows(log).size(), 2);

    const AsRunLog::WriteCalls full[]
        = {{fullDiskWrite, ::fsync}, {halfThenFullWrite, ::fsync}, {::write, fullDiskFsync}};
    int slot = 1;
    for (const AsRunLog::WriteCalls& calls : full) {
        log.setWriteCalls(calls);
        for (int play = 0; play < 2; ++play) {
            ++slot;
            log.playStarted(1, slot, QStringLiteral("/j/%1.mp3").arg(slot), 5, QStringLiteral("Saal"));
            // The play goes on as if nothing were wrong: its slot is taken and let go as always.
            EXPECT_TRUE(log.playing(1, slot));
            log.playEnded(1, slot, EndReason::Stopped);
            EXPECT_FALSE(log.playing(1, slot));
        }
        log.waitForWrites();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(rows(log).size(), 2) << "no row, not even half of one";
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0][0].toString().contains(QStringLiteral("Das Protokoll der gespielten Titel")));

    // Room again: the rows kept meanwhile come first, in the order of the plays.
    log.setWriteCalls({::write, ::fsync});
    log.playStarted(1, 9, QStringLiteral("/j/9.mp3"), 5, QStringLiteral("Saal"));
    log.playEnded(1, 9, EndReason::End);
    log.waitForWrites();
    const QList<QStringList> written = rows(log);
    ASSERT_EQ(written.size(), 2 + 6 + 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(written[2 + i][asrun::SlotColumn], QString::number(2 + i));
    }
    EXPECT_EQ(written[8][asrun::SlotColumn], QStringLiteral("9"));

    // A second failure after a success is news again.
    log.setWriteCalls({fullDiskWrite, ::fsync});
    log.playStarted(1, 1, QStringLiteral("/j/1.mp3"), 5, QStringLiteral("Saal"));
    log.playEnded(1, 1, EndReason::End);
    log.waitForWrites();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reports.size(), 2);
}

// Where the rows cannot go: a file stands where the folder should be made, or the folder lies on a medium that
// refuses writes (the switch on a stick). The operator is told once, naming the folder, in German; the rows wait in
// the journal across the program's end and come at the next start, in the order of the plays, with the play that was
// sounding at the end as "Programm beendet".
TEST_F(AsRunLogTest, RowsTheFolderDoesNotTakeWaitInTheJournalForTheNextStart)
{
    klangor::test::FuseMedium medium(std::filesystem::path(dir.filePath(QStringLiteral("stick")).toStdString()));
    QFile inTheWay(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    struct Case
    {
        const char* name;
        QString folder;
        std::function<void()> mend;
        QString reason;
        bool available;
    };
    const Case cases[] = {
        {"a file where the folder should be", dir.filePath(QStringLiteral("datei/protokoll")),
         [&] { QFile::remove(inTheWay.fileName()); }, QStringLiteral("Ein Teil des Pfads ist kein Ordner."), true},
        {"a medium that refuses writes", QString::fromStdString((medium.mountPoint() / "protokoll").string()),
         [&] { medium.setRules(R"({"writable": true})"); }, QStringLiteral("Der Datenträger ist schreibgeschützt."),
         medium.available()},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) {
            std::cout << "FUSE cannot be mounted here: " << c.name << " left out\n";
            continue;
        }
        const QString journal = dir.filePath(QStringLiteral("state-%1/").arg(++run) + AsRunLog::journalName);
        const QDateTime first = now;
        {
            AsRunLog quitting(c.folder, journal);
            useClockOf(quitting);
            QSignalSpy reports(&quitting, &AsRunLog::writeFailed);
            for (int slot = 1; slot <= 3; ++slot) {
                quitting.playStarted(1, slot, QStringLiteral("/j/%1.mp3").arg(slot), 10, QStringLiteral("Saal"));
                now = now.addSecs(10);
                quitting.playEnded(1, slot, EndReason::End);
            }
            quitting.playStarted(1, 4, QStringLiteral("/j/4.mp3"), 90, QStringLiteral("Saal"));
            now = now.addSecs(4);
            quitting.waitForWrites();
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(reports.size(), 1);
            const QString text = reports[0][0].toString();
            EXPECT_TRUE(text.contains(c.folder)) << text.toStdString();
            EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
            EXPECT_FALSE(text.contains(AsRunLog::journalName)) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Read-only"))) << text.toStdString();

            quitting.endAll(EndReason::ProgramEnded);
            EXPECT_EQ(quitting.finish(1000), 4);
            EXPECT_TRUE(readAll(journal).contains("/j/4.mp3"));
        }
        c.mend();
        AsRunLog next(c.folder, journal);
        useClockOf(next);
        next.completeInterrupted();
        next.waitForWrites();
        const QList<QStringList> written = csv::parse(readAll(next.dayFile(day)));
        ASSERT_EQ(written.size(), 5);
        for (int slot = 1; slot <= 4; ++slot) {
            EXPECT_EQ(written[slot][asrun::SlotColumn], QString::number(slot));
            EXPECT_EQ(written[slot][asrun::StartColumn], asrun::timeText(first.addSecs(10 * (slot - 1))));
        }
        EXPECT_EQ(written[3][asrun::ReasonColumn], QStringLiteral("zu Ende gespielt"));
        EXPECT_EQ(written[4][asrun::ReasonColumn], QStringLiteral("Programm beendet"));
        EXPECT_EQ(written[4][asrun::PlayedColumn], QStringLiteral("4"));
        EXPECT_EQ(next.unwrittenRows(), 0);
        EXPECT_FALSE(QFile::exists(journal));
    }
}

// The quit confirmation says how many rows would wait, and for which folder.
TEST_F(AsRunLogTest, TheRowsWaitingAreCountedForTheQuitConfirmation)
{
    const QString folder = dir.filePath(QStringLiteral("datei/protokoll"));
    QFile inTheWay(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QString journal = dir.filePath(QStringLiteral("state/") + AsRunLog::journalName);
    AsRunLog blocked(folder, journal);
    useClockOf(blocked);
    QSignalSpy waiting(&blocked, &AsRunLog::unwrittenChanged);
    for (int slot = 1; slot <= 2; ++slot) {
        blocked.playStarted(1, slot, QStringLiteral("/j/%1.mp3").arg(slot), 10, QStringLiteral("Saal"));
        blocked.playEnded(1, slot, EndReason::Stopped);
        blocked.waitForWrites();
        ASSERT_EQ(blocked.unwrittenRows(), slot);
        EXPECT_EQ(waiting.last()[0].toInt(), slot);
    }
    EXPECT_EQ(AsRunLog::waitingText(0, folder), QString());
    EXPECT_EQ(AsRunLog::waitingText(1, folder),
              QStringLiteral("1 Zeile des Protokolls ist noch nicht im Ordner %1; sie wird beim nächsten Start "
                             "geschrieben.")
                  .arg(folder));
    EXPECT_EQ(AsRunLog::waitingText(2, folder),
              QStringLiteral("2 Zeilen des Protokolls sind noch nicht im Ordner %1; sie werden beim nächsten Start "
                             "geschrieben.")
                  .arg(folder));

    // The folder can be made again: the next try (its timer's) writes the rows without waiting for a play to end.
    QFile::remove(inTheWay.fileName());
    blocked.retry();
    blocked.waitForWrites();
    EXPECT_EQ(csv::parse(readAll(blocked.dayFile(day))).size(), 3);
    EXPECT_EQ(blocked.unwrittenRows(), 0);
    EXPECT_EQ(waiting.last()[0].toInt(), 0);
    EXPECT_FALSE(QFile::exists(journal));
}

// Rows that could not be written are in the journal from the moment they end, not only at a quit: a crash after
// thirty plays into a folder that cannot be made loses none of them.
TEST_F(AsRunLogTest, RowsWaitingForTheFolderSurviveACrash)
{
    const QString folder = dir.filePath(QStringLiteral("datei/protokoll"));
    QFile inTheWay(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QString journal = dir.filePath(QStringLiteral("state/") + AsRunLog::journalName);
    {
        AsRunLog dying(folder, journal);
        useClockOf(dying);
        for (int play = 0; play < 30; ++play) {
            dying.playStarted(1, play % 9 + 1, QStringLiteral("/j/%1.mp3").arg(play), 10, QStringLiteral("Saal"));
            now = now.addSecs(5);
            dying.playEnded(1, play % 9 + 1, EndReason::End);
        }
        dying.waitForWrites();
    } // the crash: no end, no finish
    QFile::remove(inTheWay.fileName());

    AsRunLog next(folder, journal);
    next.completeInterrupted();
    next.waitForWrites();
    const QList<QStringList> written = csv::parse(readAll(next.dayFile(day)));
    ASSERT_EQ(written.size(), 31);
    for (int play = 0; play < 30; ++play) {
        EXPECT_EQ(written[play + 1][asrun::PathColumn], QStringLiteral("/j/%1.mp3").arg(play));
    }
}

// The disk fills while a jingle plays: every write of the journal from then on fails, on the write, half-way or on
// the fsync. The journal stays as it was (never shorter, never empty, no stray file beside it), so the crash that
// follows still finds the play and the next start writes its row.
TEST_F(AsRunLogTest, ADiskThatFillsDuringAPlayLeavesTheJournalAsItWas)
{
    const QString folder = log.folder();
    const QString journal = journalOf(folder);
    const QDateTime started = now;
    QByteArray before;
    {
        AsRunLog dying(folder, journal);
        useClockOf(dying);
        dying.playStarted(1, 3, QStringLiteral("/j/lang.mp3"), 300, QStringLiteral("Saal"));
        now = now.addMSecs(AsRunLog::heartbeatMs);
        dying.heartbeat();
        dying.waitForWrites();
        before = readAll(journal);
        ASSERT_TRUE(before.contains("/j/lang.mp3"));

        const AsRunLog::WriteCalls full[]
            = {{fullDiskWrite, ::fsync}, {halfThenFullWrite, ::fsync}, {::write, fullDiskFsync}};
        for (const AsRunLog::WriteCalls& calls : full) {
            dying.setWriteCalls(calls);
            now = now.addMSecs(AsRunLog::heartbeatMs);
            dying.heartbeat();
            dying.waitForWrites();
            EXPECT_EQ(readAll(journal), before);
            EXPECT_EQ(QDir(QFileInfo(journal).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
        now = now.addSecs(3);
        dying.playEnded(1, 3, EndReason::Stopped);
        dying.waitForWrites();
        EXPECT_EQ(readAll(journal), before);
    } // the crash

    AsRunLog next(folder, journal);
    next.completeInterrupted();
    next.waitForWrites();
    const QList<QStringList> written = rows(next);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1][asrun::PathColumn], QStringLiteral("/j/lang.mp3"));
    EXPECT_EQ(written[1][asrun::EndColumn], asrun::timeText(started.addMSecs(AsRunLog::heartbeatMs)));
    EXPECT_EQ(written[1][asrun::ReasonColumn], QStringLiteral("Programm beendet"));
}

// The log's medium stops answering (a share whose server has gone) while a row is being written: the program's end
// waits for it no longer than it was told and leaves the row in the journal; the next start writes it, once.
TEST_F(AsRunLogTest, AQuitDoesNotWaitForAMediumThatHangs)
{
    klangor::test::FuseMedium medium(std::filesystem::path(dir.filePath(QStringLiteral("share")).toStdString()));
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    medium.setRules(R"({"writable": true})");
    const QString folder = QString::fromStdString((medium.mountPoint() / "protokoll").string());
    const QString journal = journalOf(dir.filePath(QStringLiteral("log")));
    {
        AsRunLog quitting(folder, journal);
        useClockOf(quitting);
        quitting.playStarted(1, 1, QStringLiteral("/j/1.mp3"), 10, QStringLiteral("Saal"));
        quitting.playEnded(1, 1, EndReason::End);
        quitting.waitForWrites();
        medium.setRules(R"({"writable": true, "hang_all": true})");
        quitting.playStarted(1, 2, QStringLiteral("/j/2.mp3"), 10, QStringLiteral("Saal"));
        now = now.addSecs(7);
        quitting.playEnded(1, 2, EndReason::Faded);
        ASSERT_TRUE(medium.waitForHang("all", std::chrono::seconds(5))) << "the medium did not hang";

        QElapsedTimer quit;
        quit.start();
        EXPECT_EQ(quitting.finish(300), 1);
        EXPECT_LT(quit.elapsed(), 2000);
        EXPECT_TRUE(readAll(journal).contains("/j/2.mp3"));
    }
    // The medium answers: the process left alone with the row ends without writing it; the next start does.
    medium.setRules(R"({"writable": true})");
    AsRunLog next(folder, journal);
    next.completeInterrupted();
    next.waitForWrites();
    const QList<QStringList> written = rows(next);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[2][asrun::SlotColumn], QStringLiteral("2"));
    EXPECT_EQ(written[2][asrun::ReasonColumn], QStringLiteral("ausgeblendet"));
    EXPECT_FALSE(QFile::exists(journal));
}

} // namespace
