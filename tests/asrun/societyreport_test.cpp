// The society's report from real day files written by the log: a day's plays, the summary per work over a range of
// days, and its export into a folder, read back by a CSV reader.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "asrun/societyreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using asrun::EndReason;
using asrun::WorkSummary;

class SocietyReportTest : public ::testing::Test
{
protected:
    SocietyReportTest()
    {
        log.setClock([this] { return now; });
    }

    // A play of `seconds` from `when` of the file at `path` (it has no tags: the file's name is its title).
    void play(const QDateTime& when, const QString& path, int seconds, EndReason reason = EndReason::End)
    {
        now = when;
        log.playStarted(1, 1, path, 30, QStringLiteral("Saal"));
        now = when.addSecs(seconds);
        log.playEnded(1, 1, reason);
    }

    QTemporaryDir dir;
    QDateTime now;
    AsRunLog log{dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json"))};
};

TEST_F(SocietyReportTest, SumsEachWorksPlaysOverTheDays)
{
    const QDate first(2026, 5, 15);
    play(QDateTime(first, QTime(20, 0)), QStringLiteral("/j/Tor.mp3"), 30);
    play(QDateTime(first, QTime(21, 0)), QStringLiteral("/j/Tor.mp3"), 12, EndReason::Faded);
    play(QDateTime(first.addDays(1), QTime(19, 0)), QStringLiteral("/j/Tor.mp3"), 30);
    play(QDateTime(first.addDays(1), QTime(19, 5)), QStringLiteral("/j/Pause; \"lang\".mp3"), 25);
    play(QDateTime(first.addDays(3), QTime(19, 0)), QStringLiteral("/j/Tor.mp3"), 30); // outside the range
    log.waitForWrites();

    EXPECT_EQ(asrun::playsOfDay(log.folder(), first).size(), 2);
    EXPECT_EQ(asrun::playsOfDay(log.folder(), first.addDays(2)).size(), 0);

    const QList<WorkSummary> works = asrun::summarize(log.folder(), first, first.addDays(2));
    const QList<WorkSummary> expected{
        {QStringLiteral("Pause; \"lang\".mp3"), {}, {}, {}, 30, 1, 25},
        {QStringLiteral("Tor.mp3"), {}, {}, {}, 30, 3, 72},
    };
    EXPECT_EQ(works, expected);

    QTemporaryDir stick;
    QString error;
    EXPECT_EQ(asrun::summaryFileName(first, first.addDays(2)),
              QStringLiteral("klangor-meldung-2026-05-15-bis-2026-05-17.csv"));
    const QString path = stick.filePath(QStringLiteral("Meldung Mai.csv"));
    ASSERT_TRUE(asrun::exportSummary(log.folder(), first, first.addDays(2), path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(csv::byteOrderMark));
    const QList<QStringList> rows = csv::parse(bytes);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], asrun::summaryColumnNames());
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
    EXPECT_FALSE(asrun::exportSummary(log.folder(), QDate(2026, 5, 1), QDate(2026, 5, 2),
                                      dir.filePath(QStringLiteral("kein/stick/meldung.csv")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Die Meldung konnte nicht gespeichert werden"))) << error.toStdString();
}

} // namespace
