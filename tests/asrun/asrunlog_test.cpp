// The as-run log: the row each way of ending a play writes, names that would break a CSV file read back by two CSV
// readers, a play cut short by a crash completed at the next start, and a disk that is full.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using asrun::EndReason;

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
    AsRunLog log{dir.filePath(QStringLiteral("log"))};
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
    EXPECT_FALSE(QFile::exists(log.folder() + QStringLiteral("/.laufend.json")));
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
        AsRunLog dying(folder);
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
    AsRunLog again(folder);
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
            AsRunLog dying(folder);
            useClockOf(dying);
            dying.playStarted(1, 5, QStringLiteral("/j/Einmarsch.mp3"), 90, QStringLiteral("Saal"));
            now = now.addSecs(15);
            dying.heartbeat();
            dying.waitForWrites();
            ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    qunsetenv(folderVariable);

    AsRunLog next(folder);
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
    const QString openPlays = log.folder() + QStringLiteral("/.laufend.json");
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

    AsRunLog next(log.folder());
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

} // namespace
