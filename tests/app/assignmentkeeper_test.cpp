// The console's assignment kept on every change and brought back: a console on the real engine (no sound output) with
// real files, a file chosen and a playlist loaded, and an assignment with a file gone missing loaded back.
#include "app/assignmentkeeper.h"
#include "console/consolefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class AssignmentKeeperTest : public ConsoleFixture
{
protected:
    QStringList keptSlots()
    {
        store.waitForWrites();
        const auto kept = RecoveryStore(store.path()).lastUncleanAssignment();
        return kept ? kept->pages.value(0).paths : QStringList();
    }

    RecoveryStore store{dir.filePath(QStringLiteral("state/belegung.json"))};
    AssignmentKeeper keeper{console, store};
};

TEST_F(AssignmentKeeperTest, EveryChangeIsKept)
{
    const QString chosen = writeWav(QStringLiteral("gewählt.wav"), 1.0);
    console.slot_laden(2, chosen);
    QStringList expected(9);
    expected[1] = chosen;
    EXPECT_EQ(keptSlots(), expected);

    const QString first = writeWav(QStringLiteral("eins.wav"), 1.0);
    const QString list = dir.filePath(QStringLiteral("abend.lst"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PlaylistStore::encode({first, QStringLiteral("..."), QStringLiteral("/weg/fehlt.mp3")},
                                     PlaylistStore::Encoding::Utf8));
    file.close();
    QString message;
    ASSERT_TRUE(console.loadPlaylist(list, &message)) << message.toStdString();
    expected = QStringList(9);
    expected[0] = first;
    expected[2] = QStringLiteral("/weg/fehlt.mp3");
    EXPECT_EQ(keptSlots(), expected);
}

TEST_F(AssignmentKeeperTest, AKeptAssignmentComesBackWithItsMissingFilesReported)
{
    const QString there = writeWav(QStringLiteral("Tor, \"Heim\" ü.wav"), 1.0);
    recovery::Assignment assignment{{{QStringLiteral("Seite 1"), QStringList(9)}}, 0};
    assignment.pages[0].paths[3] = there;
    assignment.pages[0].paths[4] = dir.filePath(QStringLiteral("verschwunden.mp3"));
    QString message;
    ASSERT_TRUE(keeper.restore(assignment, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));

    EXPECT_EQ(console.slot(4).path, there);
    EXPECT_NE(stream(4), 0u);
    EXPECT_EQ(stream(5), 0u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("Error creating stream!"))) << reports[0].toStdString();
    EXPECT_EQ(keptSlots(), assignment.pages[0].paths);
    // The playlist file it went through stays beside the kept assignment (the console may still be reading it), and
    // nothing else.
    EXPECT_EQ(QDir(QFileInfo(store.path()).path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("belegung.json"), QStringLiteral("wiederhergestellt.lst")}));
}

} // namespace
