// The console's assignment kept on every change and brought back: a console on the real engine (no sound output) with
// real files, a file chosen and a playlist loaded, and an assignment with a file gone missing loaded back.
#include "app/assignmentkeeper.h"
#include "console/consolefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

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
    // The playlist file it went through stays in a folder of its own beside the kept assignment (the console may
    // still be reading it), and nothing else is left there.
    const QDir state(QFileInfo(store.path()).path());
    EXPECT_EQ(state.entryList(QDir::Files), QStringList{QStringLiteral("belegung.json")});
    const QStringList folders = state.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(folders[0].startsWith(QStringLiteral("wiederhergestellt-")));
    EXPECT_EQ(QDir(state.filePath(folders[0])).entryList(QDir::Files), QStringList{QStringLiteral("Seite 1.lst")});
}

// Every page is kept, with its name, and the page shown; after a crash they all come back and that page is shown. A
// second restore writes files of its own: a show saved after the first still has its playlists as they were.
TEST_F(AssignmentKeeperTest, EveryPageAndThePageShownAreKeptAndComeBack)
{
    const QString einmarsch = writeWav(QStringLiteral("einmarsch.wav"), 1.0);
    const QString pause = writeWav(QStringLiteral("pause.wav"), 1.0);
    const QString hymne = writeWav(QStringLiteral("hymne.wav"), 1.0);
    console.slot_laden(1, einmarsch);
    ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 2);
    ASSERT_EQ(console.addPage(QStringLiteral("Ehrung")), 3);
    console.showPage(2);
    console.slot_laden(9, pause);
    console.showPage(3);
    console.slot_laden(5, hymne);
    console.renamePage(3, QStringLiteral("Siegerehrung"));
    console.showPage(2);

    store.waitForWrites();
    const std::optional<recovery::Assignment> kept = RecoveryStore(store.path()).lastUncleanAssignment();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->pages.size(), 3);
    EXPECT_EQ(kept->pages[0].name, QStringLiteral("Seite 1"));
    EXPECT_EQ(kept->pages[1].name, QStringLiteral("Pause"));
    EXPECT_EQ(kept->pages[2].name, QStringLiteral("Siegerehrung"));
    EXPECT_EQ(kept->pages[0].paths.value(0), einmarsch);
    EXPECT_EQ(kept->pages[1].paths.value(8), pause);
    EXPECT_EQ(kept->pages[2].paths.value(4), hymne);
    EXPECT_EQ(kept->shownPage, 1);

    // The console as a new run has it: one page, empty; then the assignment back.
    ASSERT_TRUE(console.removePage(3));
    ASSERT_TRUE(console.removePage(2));
    console.clearPage(1);
    QString message;
    ASSERT_TRUE(keeper.restore(*kept, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));
    ASSERT_EQ(console.pageCount(), 3);
    EXPECT_EQ(console.shownPage(), 2);
    EXPECT_EQ(console.pageName(3), QStringLiteral("Siegerehrung"));
    EXPECT_EQ(console.slot(1, 1).path, einmarsch);
    EXPECT_EQ(console.slot(9).path, pause);
    EXPECT_EQ(console.slot(3, 5).path, hymne);
    EXPECT_NE(console.slot(3, 5).stream, 0u);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(keeper.assignment(), *kept);

    // The pages remember the files the restore went through (a show saved now names them); a later restore leaves
    // them as they are.
    const QString firstPage = console.pagePlaylistFile(1);
    ASSERT_FALSE(firstPage.isEmpty());
    QFile before(firstPage);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray saved = before.readAll();
    ASSERT_TRUE(keeper.restore({{{QStringLiteral("Neu"), QStringList(9)}}, 0}, &message));
    QFile after(firstPage);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), saved);
}

} // namespace
