// The society's report from real day files written by the log: a day's plays (lines edited by hand skipped, a play
// across midnight counted on the day it ended), the summary per work over a range of days, and its export into a
// folder, read back by a CSV reader and the workbook by Python's openpyxl.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "asrun/play.h"
#include "asrun/societyreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using asrun::EndReason;
using asrun::WorkSummary;

// The tests share one order of calls: play() feeds the log, waitForWrites() lets its rows reach
// the day files, and then the report functions read the log's folder. Reading before the wait
// could miss rows that are still being written.
class SocietyReportTest : public ::testing::Test
{
protected:
    SocietyReportTest()
    {
        // The lambda reads the member at every call, so a test moves the log's time by assigning
        // to `now`. The dates of the rows, and with them the day files, come from the test and not
        // from the machine's clock.
        log.setClock([this] { return now; });
    }

    // A play of `seconds` from `when` of the file at `path` (it has no tags: the file's name is its title).
    void play(const QDateTime& when, const QString& path, int seconds, EndReason reason = EndReason::End)
    {
        // The time is set before the start and moved on before the end, so the row gets its length
        // played from the difference. The 30 passed to playStarted is the file's length and stays
        // the same: a play of 12 seconds is still reported with a length of 30.
        now = when;
        log.playStarted(1, 1, path, 30, QStringLiteral("Saal"));
        now = when.addSecs(seconds);
        log.playEnded(1, 1, reason);
    }

    QStringList titles(const QList<asrun::LoggedPlay>& plays)
    {
        // The order of the plays is kept, so a comparison with an expected list checks their order
        // as well as which ones came back.
        QStringList titles;
        for (const asrun::LoggedPlay& play : plays) {
            titles << play[asrun::TitleColumn];
        }
        return titles;
    }

    // The folder and `now` must stay declared before `log`: its initializer asks `dir` for paths,
    // and its clock reads `now`. Members are destroyed in reverse, so the log is gone before its
    // folder is deleted.
    QTemporaryDir dir;
    QDateTime now;
    AsRunLog log{dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json"))};
    // The real system calls, for exports that shall reach the disk. A test of a failing disk
    // passes its own pair instead.
    const textfile::SaveCalls diskCalls{::write, ::fsync};
};

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives the same empty array as an empty file, so callers compare
    // the bytes with something that is not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves this helper and not the test that called it; the test is marked as
    // failed but runs on. The bytes are flushed when `file` goes out of scope, so they can be read
    // back as soon as the helper returns.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST_F(SocietyReportTest, SumsEachWorksPlaysOverTheDays)
{
    const QDate first(2026, 5, 15);
    // The range asked for below is 15 to 17 May. Tor.mp3 is played in it for 30, 12 and 30
    // seconds, which makes 3 plays and 72 seconds; the play on 18 May must not be added. The faded
    // play counts like one that ran to its end.
    play(QDateTime(first, QTime(20, 0)), QStringLiteral("/j/Tor.mp3"), 30);
    play(QDateTime(first, QTime(21, 0)), QStringLiteral("/j/Tor.mp3"), 12, EndReason::Faded);
    play(QDateTime(first.addDays(1), QTime(19, 0)), QStringLiteral("/j/Tor.mp3"), 30);
    play(QDateTime(first.addDays(1), QTime(19, 5)), QStringLiteral("/j/Pause; \"lang\".mp3"), 25);
    play(QDateTime(first.addDays(3), QTime(19, 0)), QStringLiteral("/j/Tor.mp3"), 30); // outside the range
    log.waitForWrites();

    QStringList notes;
    EXPECT_EQ(asrun::playsOfDay(log.folder(), first, &notes).size(), 2);
    // Nothing was played on 17 May. Such a day inside the range gives an empty list and no note,
    // so it is not reported as a day that could not be read.
    EXPECT_EQ(asrun::playsOfDay(log.folder(), first.addDays(2), &notes).size(), 0);
    EXPECT_EQ(notes, QStringList());

    const QList<WorkSummary> works = asrun::summarize(log.folder(), first, first.addDays(2)).works;
    // Pause comes before Tor although Tor was played first, so the works do not stand in the order
    // of their plays. The three empty fields are the tags that these files lack; the numbers are
    // length, plays and seconds played.
    const QList<WorkSummary> expected{
        {QStringLiteral("Pause; \"lang\".mp3"), {}, {}, {}, 30, 1, 25},
        {QStringLiteral("Tor.mp3"), {}, {}, {}, 30, 3, 72},
    };
    EXPECT_EQ(works, expected);

    QTemporaryDir stick;
    QString message;
    EXPECT_EQ(asrun::summaryFileName(first, first.addDays(2)),
              QStringLiteral("klangor-meldung-2026-05-15-bis-2026-05-17.csv"));
    const QString path = stick.filePath(QStringLiteral("Meldung Mai.csv"));
    ASSERT_TRUE(
        asrun::exportSummary(asrun::summarize(log.folder(), first, first.addDays(2)), path, diskCalls, &message))
        << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Gespeichert: %1 und Meldung Mai.xlsx").arg(path));
    EXPECT_TRUE(QFileInfo::exists(stick.filePath(QStringLiteral("Meldung Mai.xlsx"))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The mark is checked on the raw bytes, because the parser drops it: the first parsed name has
    // to equal the first column name exactly.
    EXPECT_TRUE(bytes.startsWith(csv::byteOrderMark));
    const QList<QStringList> rows = csv::parse(bytes);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], asrun::summaryColumnNames());
    // The semicolon is the separator and the quote the quoting sign of the table, so this title
    // comes back whole only if the export quotes the field and doubles the quotes inside it.
    EXPECT_EQ(rows[1],
              (QStringList{QStringLiteral("Pause; \"lang\".mp3"),
                           {},
                           {},
                           {},
                           QStringLiteral("30"),
                           QStringLiteral("1"),
                           QStringLiteral("25")}));
    EXPECT_EQ(
        rows[2],
        (QStringList{
            QStringLiteral("Tor.mp3"), {}, {}, {}, QStringLiteral("30"), QStringLiteral("3"), QStringLiteral("72")}));
}

TEST_F(SocietyReportTest, AFolderThatCannotBeWrittenIsSaid)
{
    QString error;
    // No play was logged, so the summary has no works, and the export still has to try the path
    // and fail: the folders `kein/stick` do not exist and are not created for it.
    EXPECT_FALSE(asrun::exportSummary(asrun::summarize(log.folder(), QDate(2026, 5, 1), QDate(2026, 5, 2)),
                                      dir.filePath(QStringLiteral("kein/stick/meldung.csv")), diskCalls, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Die Meldung konnte nicht gespeichert werden"))) << error.toStdString();
}

TEST_F(SocietyReportTest, AFullStickKeepsTheReportThatWasThere)
{
    const QDate day(2026, 5, 15);
    play(QDateTime(day, QTime(20, 0)), QStringLiteral("/j/Tor.mp3"), 30);
    log.waitForWrites();
    QTemporaryDir stick;
    const QString path = stick.filePath(QStringLiteral("Meldung.csv"));
    writeAll(path, "alt");
    // Stands in for write() on a full disk: it returns -1 with errno set to ENOSPC and stores
    // nothing. The old report can survive this only if the export does not truncate it before the
    // new bytes are written.
    const textfile::SaveCalls fullDisk{[](int, const void*, std::size_t) -> ssize_t {
                                           errno = ENOSPC;
                                           return -1;
                                       },
                                       ::fsync};
    QString error;
    EXPECT_FALSE(asrun::exportSummary(asrun::summarize(log.folder(), day, day), path, fullDisk, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Die Meldung konnte nicht gespeichert werden:\r\n") + path))
        << error.toStdString();
    EXPECT_EQ(readAll(path), "alt");
    // The table alone is listed: a failed save puts no Meldung.xlsx beside the old report, which
    // would then disagree with it.
    EXPECT_EQ(QDir(stick.path()).entryList(QDir::Files), QStringList{QStringLiteral("Meldung.csv")});
}

// Lines of a day file edited by hand between the rows the log wrote before and after: each is skipped and counted,
// and no row around it is lost, a row whose file name has a line break and quotes in it included.
TEST_F(SocietyReportTest, ALineThatCannotBeReadHidesNoOtherRow)
{
    struct Case
    {
        const char* what;
        // Gets the whole day file as it stands after the first two plays and returns the changed
        // bytes. `titles` are the plays expected once a third has been logged, and an empty `note`
        // means that no note may appear.
        std::function<QByteArray(QByteArray)> edit;
        QStringList titles;
        QString note;
    };
    const QString first = QStringLiteral("Einlauf.mp3");
    // This name makes one row span two lines of the file, with quotes inside it. A reader that
    // split the file at line breaks, or looked for the next quote after a damaged row, would lose
    // it.
    const QString second = QStringLiteral("zwei\r\nZeilen \"x\".mp3");
    const QString third = QStringLiteral("Tor.mp3");
    // The dates in the notes and in the third edit follow from the order of the cases: the first
    // runs on 1 May, the third on 3 May. A case put in between shifts those after it.
    const Case cases[] = {
        {"a quote left open",
         [](QByteArray bytes) { return bytes.replace("\"Einlauf.mp3\";", "\"Einlauf.mp3;"); },
         {second, third},
         QStringLiteral("1 Zeile in klangor-2026-05-01.csv nicht lesbar")},
        {"seconds that are no number",
         [](QByteArray bytes) { return bytes.replace(";12;", ";zw\xC3\xB6lf;"); },
         {second, third},
         QStringLiteral("1 Zeile in klangor-2026-05-02.csv nicht lesbar")},
        {"a start that is no time",
         [](QByteArray bytes) { return bytes.replace("\"2026-05-03 20:00:00", "\"gestern 20:00:00"); },
         {second, third},
         QStringLiteral("1 Zeile in klangor-2026-05-03.csv nicht lesbar")},
        {"a field lost",
         [](QByteArray bytes) { return bytes.replace(";12;", ";"); },
         {second, third},
         QStringLiteral("1 Zeile in klangor-2026-05-04.csv nicht lesbar")},
        {"two lines typed in, one with a quote left open",
         [](QByteArray bytes) { return bytes + "Notiz: Pause\r\n\"offen;1;2\r\n"; },
         {first, second, third},
         QStringLiteral("2 Zeilen in klangor-2026-05-05.csv nicht lesbar")},
        {"an empty line", [](QByteArray bytes) { return bytes + "\r\n"; }, {first, second, third}, QString()},
    };
    QDate day(2026, 5, 1);
    for (const Case& c : cases) {
        // The lengths of 12 and 25 seconds and the start five minutes apart let the edits hit one
        // row: replace() changes every match, and `;12;` or `20:00:00` must be found in the first
        // row and not in the second.
        play(QDateTime(day, QTime(20, 0)), QStringLiteral("/j/Einlauf.mp3"), 12);
        play(QDateTime(day, QTime(20, 5)), QStringLiteral("/j/") + second, 25);
        log.waitForWrites();
        const QString path = log.dayFile(day);
        const QByteArray edited = c.edit(readAll(path));
        // replace() returns its input unchanged when it finds nothing. Without this check a change
        // in the row format would turn the case into a test of an undamaged file.
        ASSERT_NE(edited, readAll(path)) << c.what;
        writeAll(path, edited);
        // Written after the edit, as the log goes on writing.
        play(QDateTime(day, QTime(21, 0)), QStringLiteral("/j/Tor.mp3"), 30);
        log.waitForWrites();

        QStringList notes;
        const QList<asrun::LoggedPlay> plays = asrun::playsOfDay(log.folder(), day, &notes);
        EXPECT_EQ(titles(plays), c.titles) << c.what;
        EXPECT_EQ(notes, c.note.isEmpty() ? QStringList() : QStringList{c.note}) << c.what;
        const asrun::Summary summary = asrun::summarize(log.folder(), day, day);
        // The titles within a case all differ, so each readable play is a work of its own and the
        // two counts must agree.
        EXPECT_EQ(summary.works.size(), c.titles.size()) << c.what;
        EXPECT_EQ(summary.notes, notes) << c.what;
        day = day.addDays(1);
    }
}

TEST_F(SocietyReportTest, APlayAcrossMidnightCountsOnTheDayItEnded)
{
    const QDate today(2026, 12, 18);
    // Mitternacht.mp3 starts at 23:59 and runs 150 seconds, to 00:01:30 today. Kurz.mp3 ends at
    // 00:00:40, so it comes first although it was logged later: the expected order is that of the
    // ends. Yesterday keeps Gestern.mp3 alone.
    play(QDateTime(today.addDays(-1), QTime(22, 0)), QStringLiteral("/j/Gestern.mp3"), 20);
    play(QDateTime(today.addDays(-1), QTime(23, 59)), QStringLiteral("/j/Mitternacht.mp3"), 150);
    play(QDateTime(today, QTime(0, 0, 30)), QStringLiteral("/j/Kurz.mp3"), 10);
    play(QDateTime(today, QTime(0, 5)), QStringLiteral("/j/Danach.mp3"), 10);
    log.waitForWrites();
    QStringList notes;
    EXPECT_EQ(
        titles(asrun::playsEndedOn(log.folder(), today, &notes)),
        (QStringList{QStringLiteral("Kurz.mp3"), QStringLiteral("Mitternacht.mp3"), QStringLiteral("Danach.mp3")}));
    EXPECT_EQ(titles(asrun::playsEndedOn(log.folder(), today.addDays(-1), &notes)),
              QStringList{QStringLiteral("Gestern.mp3")});
    EXPECT_EQ(notes, QStringList());
}

// The workbook read back by openpyxl (Debian's python3-openpyxl, for the system's Python): every cell with its
// type, as Excel would take it.
QJsonArray readWorkbook(const QString& path)
{
    QProcess python;
    // The path is an argument of its own, read as sys.argv[1], so it needs no quoting. The output
    // is one array: the sheet's name, then an array per row with a [value, type] pair for each
    // cell. Exit code 77 means that the module is missing.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys\n"
                                 "try:\n"
                                 "    import openpyxl\n"
                                 "except ImportError:\n"
                                 "    sys.exit(77)\n"
                                 "sheet = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print(json.dumps([sheet.title] + [[[c.value, c.data_type] for c in row]\n"
                                 "                  for row in sheet.iter_rows()]))\n"),
                  path});
    // A function that returns a value cannot use ASSERT, so the failure is recorded and an empty
    // array returned. The caller then skips, but a recorded failure outweighs the skip.
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "python3 did not run: " << python.errorString().toStdString();
        return {};
    }
    if (python.exitCode() == 77) {
        return {};
    }
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST_F(SocietyReportTest, TheReportIsAlsoAWorkbookWhoseTitlesAreText)
{
    const QDate day(2026, 5, 15);
    // Four of the names begin with a sign that a spreadsheet may take for the start of a formula;
    // the fifth has the table's separator, quotes and umlauts.
    const QStringList names{QStringLiteral("=1+2.mp3"), QStringLiteral("-5 dB.mp3"), QStringLiteral("@Halle.mp3"),
                            QStringLiteral("+Tor, Tor.mp3"), QStringLiteral("Grüße; \"Köln\".mp3")};
    for (const QString& name : names) {
        play(QDateTime(day, QTime(20, 0)), QStringLiteral("/j/") + name, 12);
    }
    // A second play of a work already listed: it raises that work's count to 2 and its seconds to
    // 24 but adds no row, so the table has the header and five works, six rows in all.
    play(QDateTime(day, QTime(21, 0)), QStringLiteral("/j/=1+2.mp3"), 12);
    log.waitForWrites();
    QTemporaryDir stick;
    // Named as the workbook: the table goes beside it.
    const QString path = stick.filePath(QStringLiteral("Meldung.xlsx"));
    QString message;
    ASSERT_TRUE(asrun::exportSummary(asrun::summarize(log.folder(), day, day), path, diskCalls, &message))
        << message.toStdString();
    EXPECT_EQ(message,
              QStringLiteral("Gespeichert: %1 und Meldung.xlsx").arg(stick.filePath(QStringLiteral("Meldung.csv"))));

    // The table gives the titles back as they were.
    const QList<QStringList> rows = csv::parse(readAll(stick.filePath(QStringLiteral("Meldung.csv"))));
    ASSERT_EQ(rows.size(), 6);
    QStringList csvTitles;
    for (const QStringList& row : rows.mid(1)) {
        csvTitles << row[0];
    }
    const QList<WorkSummary> works = asrun::summarize(log.folder(), day, day).works;
    QStringList titles;
    for (const WorkSummary& work : works) {
        titles << work.title;
    }
    EXPECT_EQ(csvTitles, titles);
    // Compared as sets, because the summary has an order of its own that differs from that of
    // `names`.
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()), QSet<QString>(names.begin(), names.end()));

    const QJsonArray sheet = readWorkbook(path);
    // The table has been checked by now, so a machine without openpyxl still tests that half. On
    // CI a missing module is a failure, since a skip there would go unnoticed.
    if (sheet.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI")) {
            FAIL() << "python3-openpyxl is missing";
        }
        GTEST_SKIP() << "python3-openpyxl is not installed";
    }
    EXPECT_EQ(sheet[0].toString(), QStringLiteral("Meldung"));
    ASSERT_EQ(sheet.size(), 1 + 1 + names.size());
    QJsonArray header;
    for (const QString& name : asrun::summaryColumnNames()) {
        header.append(QJsonArray{name, QStringLiteral("s")});
    }
    EXPECT_EQ(sheet[1].toArray(), header);
    // The sheet's name is at index 0 and the header at 1, so work i is at 2 + i. The rows must
    // stand in the same order as in the summary.
    for (qsizetype i = 0; i < works.size(); ++i) {
        const WorkSummary& work = works[i];
        // An empty cell is none; every title a string, never a formula; the numbers numbers.
        const QJsonArray expected{QJsonArray{work.title, QStringLiteral("s")},
                                  QJsonArray{QJsonValue::Null, QStringLiteral("n")},
                                  QJsonArray{QJsonValue::Null, QStringLiteral("n")},
                                  QJsonArray{QJsonValue::Null, QStringLiteral("n")},
                                  QJsonArray{30, QStringLiteral("n")},
                                  QJsonArray{work.plays, QStringLiteral("n")},
                                  QJsonArray{qint64(work.secondsPlayed), QStringLiteral("n")}};
        EXPECT_EQ(sheet[int(2 + i)].toArray(), expected) << work.title.toStdString();
    }
}

} // namespace
