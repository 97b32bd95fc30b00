// The report window on real day files written by the log: today's plays in its table, and the society's report over a
// range of days saved where the (scripted) save dialog says, or nothing when the operator cancels.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "report/treportform.h"
#include "support/scripteddialogs.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ReportFormTest : public ::testing::Test
{
protected:
    ReportFormTest()
    {
        log.setClock([this] { return now; });
        play(QDateTime(today.addDays(-1), QTime(22, 0)), QStringLiteral("/j/Gestern.mp3"), 20);
        play(QDateTime(today, QTime(19, 30, 5)), QStringLiteral("/j/Einlauf, \"neu\".mp3"), 30);
        play(QDateTime(today, QTime(20, 0)), QStringLiteral("/j/Tor.mp3"), 10);
        play(QDateTime(today, QTime(20, 45)), QStringLiteral("/j/Tor.mp3"), 8);
        log.waitForWrites();
        form.setToday([this] { return today; });
    }

    void play(const QDateTime& when, const QString& path, int seconds)
    {
        now = when;
        log.playStarted(1, 2, path, 30, QStringLiteral("Saal"));
        now = when.addSecs(seconds);
        log.playEnded(1, 2, asrun::EndReason::Stopped);
    }

    QTemporaryDir dir;
    const QDate today{2026, 5, 16};
    QDateTime now;
    AsRunLog log{dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json"))};
    TReportForm form{log.folder()};
    ScriptedDialogs dialogs;
    ScopedDialogSeam seam{dialogs};
};

TEST_F(ReportFormTest, ShowsTodaysPlays)
{
    form.show();
    ASSERT_EQ(form.PlaysTable->rowCount(), 3);
    const QStringList first{
        QStringLiteral("19:30:05"), QStringLiteral("2"),       QStringLiteral("Einlauf, \"neu\".mp3"), QString(),
        QStringLiteral("30"),       QStringLiteral("gestoppt")};
    for (int column = 0; column < first.size(); ++column) {
        EXPECT_EQ(form.PlaysTable->item(0, column)->text(), first[column]) << column;
    }
    EXPECT_EQ(form.PlaysTable->item(2, 4)->text(), QStringLiteral("8"));
    EXPECT_EQ(form.PlaysLabel->text(), QStringLiteral("3 Titel gespielt"));
    EXPECT_EQ(form.FromDate->date(), today);
    EXPECT_EQ(form.ToDate->date(), today);
}

TEST_F(ReportFormTest, SavesTheSummaryOfTheChosenDaysWhereTheOperatorSays)
{
    form.show();
    form.FromDate->setDate(today.addDays(-1));
    const QString path = dir.filePath(QStringLiteral("stick/Meldung.csv"));
    QDir().mkpath(QFileInfo(path).path());
    dialogs.queueSaveFileName(path);
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);

    ASSERT_EQ(dialogs.saveRequests().size(), 1u);
    EXPECT_TRUE(dialogs.saveRequests()[0].dirOrProposedPath.endsWith(
        QStringLiteral("/klangor-meldung-2026-05-15-bis-2026-05-16.csv")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csv::parse(file.readAll());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].mid(0, 1), QStringList{QStringLiteral("Einlauf, \"neu\".mp3")});
    EXPECT_EQ(rows[2].mid(0, 1), QStringList{QStringLiteral("Gestern.mp3")});
    EXPECT_EQ(
        rows[3],
        (QStringList{
            QStringLiteral("Tor.mp3"), {}, {}, {}, QStringLiteral("30"), QStringLiteral("2"), QStringLiteral("18")}));
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Gespeichert: ") + path);

    // Cancelled: nothing is written, the note stays.
    dialogs.queueSaveFileName(QString());
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Gespeichert: ") + path);

    // A stick pulled meanwhile: said in the window.
    dialogs.queueSaveFileName(dir.filePath(QStringLiteral("abgezogen/Meldung.csv")));
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    EXPECT_TRUE(form.ExportNote->text().startsWith(QStringLiteral("Die Meldung konnte nicht gespeichert werden")));
}

TEST_F(ReportFormTest, CloseButtonHidesTheWindow)
{
    form.show();
    QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
