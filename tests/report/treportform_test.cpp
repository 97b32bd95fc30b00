// The report window on real day files written by the log: today's plays in its table (with a play across midnight,
// and lines edited by hand counted), the society's report over a range of days saved where the (scripted) save dialog
// says, or nothing when the operator cancels, and a log folder on a medium that does not answer.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "asrun/play.h"
#include "report/treportform.h"
#include "support/medium/fuse_medium.h"
#include "support/scripteddialogs.h"

#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>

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
    ASSERT_TRUE(form.waitForWork(10000));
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
    ASSERT_TRUE(form.waitForWork(10000));
    form.FromDate->setDate(today.addDays(-1));
    const QString path = dir.filePath(QStringLiteral("stick/Meldung.csv"));
    QDir().mkpath(QFileInfo(path).path());
    dialogs.queueSaveFileName(path);
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    ASSERT_TRUE(form.waitForWork(10000));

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
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Gespeichert: %1 und Meldung.xlsx").arg(path));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("stick/Meldung.xlsx"))));

    // Cancelled: nothing is written, the note stays.
    dialogs.queueSaveFileName(QString());
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    EXPECT_TRUE(form.waitForWork(10000));
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Gespeichert: %1 und Meldung.xlsx").arg(path));

    // A stick pulled meanwhile: said in the window.
    dialogs.queueSaveFileName(dir.filePath(QStringLiteral("abgezogen/Meldung.csv")));
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    ASSERT_TRUE(form.waitForWork(10000));
    EXPECT_TRUE(form.ExportButton->isEnabled());
    EXPECT_TRUE(form.ExportNote->text().startsWith(QStringLiteral("Die Meldung konnte nicht gespeichert werden")));
}

TEST_F(ReportFormTest, APlayAcrossMidnightIsAmongTodaysAndALineEditedByHandIsCounted)
{
    play(QDateTime(today.addDays(-1), QTime(23, 59)), QStringLiteral("/j/Mitternacht.mp3"), 150);
    log.waitForWrites();
    {
        QFile file(log.dayFile(today));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\"2026-05-16 21:00:00 +02:00\";\"kaputt\r\n");
    }
    // A title a spreadsheet would calculate: shown as it is, not as the file keeps it from being calculated.
    play(QDateTime(today, QTime(21, 30)), QStringLiteral("/j/=SUMME(1+2).mp3"), 5);
    log.waitForWrites();
    form.show();
    ASSERT_TRUE(form.waitForWork(10000));
    ASSERT_EQ(form.PlaysTable->rowCount(), 5);
    EXPECT_EQ(form.PlaysTable->item(0, 0)->text(), QStringLiteral("15.05. 23:59:00"));
    EXPECT_EQ(form.PlaysTable->item(0, 2)->text(), QStringLiteral("Mitternacht.mp3"));
    EXPECT_EQ(form.PlaysTable->item(0, 4)->text(), QStringLiteral("150"));
    EXPECT_EQ(form.PlaysTable->item(4, 2)->text(), QStringLiteral("=SUMME(1+2).mp3"));
    EXPECT_EQ(form.PlaysLabel->text(),
              QStringLiteral("5 Titel gespielt (1 Zeile in klangor-2026-05-16.csv nicht lesbar)"));
}

// The log's folder on a medium whose open of today's file hangs (a share asleep, a stick half pulled): the window's
// thread goes on (a timer of its own keeps firing, the window closes), says which folder does not answer, and shows
// the plays once the medium answers again; the same for an export.
TEST(ReportFormOnAMedium, AFolderThatDoesNotAnswerIsSaidAndTheWindowStaysLive)
{
    QTemporaryDir dir;
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here (/dev/fuse, python3-fusepy)";
    }
    const QDate today{2026, 5, 16};
    QDateTime now(today, QTime(20, 0));
    {
        AsRunLog log(QString::fromStdString(medium.source().string()),
                     dir.filePath(QStringLiteral("state/protokoll-offen.json")));
        log.setClock([&now] { return now; });
        log.playStarted(1, 4, QStringLiteral("/j/Tor.mp3"), 30, QStringLiteral("Saal"));
        now = now.addSecs(12);
        log.playEnded(1, 4, asrun::EndReason::End);
        log.waitForWrites();
    }
    const std::string dayFile = asrun::dayFileName(today).toStdString();
    medium.setRules(R"({"files": {")" + dayFile + R"(": {"hang_open": true}}})");

    const QString folder = QString::fromStdString(medium.mountPoint().string());
    TReportForm form(folder);
    form.setToday([today] { return today; });
    QTimer ticker;
    ticker.setInterval(10);
    int ticks = 0;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    ticker.start();
    sinceTick.start();
    form.show();
    // Bounded by the medium, an outside process: the read must be hanging there while the timer fires on.
    QElapsedTimer waited;
    waited.start();
    while ((ticks < 20 || !medium.hanging(dayFile)) && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_TRUE(medium.hanging(dayFile)) << "the read does not hang";
    EXPECT_GE(ticks, 20);
    std::cout << "longest stall of the window's thread while the window opened on a hung medium: " << longestGap
              << " ms\n";

    form.MediumPatienceTimeout();
    EXPECT_EQ(form.PlaysLabel->text(), QStringLiteral("Der Ordner antwortet nicht: ") + folder);
    EXPECT_EQ(form.PlaysTable->rowCount(), 0);
    // Opened again meanwhile: no second read piles up behind the first.
    form.hide();
    form.show();
    QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());

    medium.setRules("{}");
    ASSERT_TRUE(form.waitForWork(25000));
    ASSERT_EQ(form.PlaysTable->rowCount(), 1);
    EXPECT_EQ(form.PlaysTable->item(0, 2)->text(), QStringLiteral("Tor.mp3"));
    EXPECT_EQ(form.PlaysLabel->text(), QStringLiteral("1 Titel gespielt"));

    // The export reads the same folder: said under the export while the window goes on; saved once it answers.
    ScriptedDialogs dialogs;
    ScopedDialogSeam seam{dialogs};
    const QString path = dir.filePath(QStringLiteral("Meldung.csv"));
    dialogs.queueSaveFileName(path);
    medium.setRules(R"({"files": {")" + dayFile + R"(": {"hang_open": true}}})");
    form.show();
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    ASSERT_TRUE(medium.waitForHang(dayFile, std::chrono::seconds(10)));
    EXPECT_FALSE(form.ExportButton->isEnabled());
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Wird gespeichert …"));
    form.MediumPatienceTimeout();
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Der Ordner antwortet nicht: ") + folder);
    medium.setRules("{}");
    ASSERT_TRUE(form.waitForWork(25000));
    EXPECT_EQ(form.ExportNote->text(), QStringLiteral("Gespeichert: %1 und Meldung.xlsx").arg(path));
    EXPECT_TRUE(form.ExportButton->isEnabled());
}

TEST_F(ReportFormTest, CloseButtonHidesTheWindow)
{
    form.show();
    QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
