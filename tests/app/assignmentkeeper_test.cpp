// The console's assignment kept on every change and brought back: a console on the real engine (no sound output) with
// real files, a file chosen and a playlist loaded, and an assignment with a file gone missing loaded back; the
// folders earlier restores left are removed but for those still named, and a state folder that cannot be written
// still gives the assignment back.
#include "app/assignmentkeeper.h"
#include "console/consolefixture.h"
#include "support/specialfiles/special_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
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
    recovery::Assignment assignment{{{QStringLiteral("Seite 1"), QStringList(9), {}}}, 0};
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
    // Kept as it was, but that the pages now name the playlist files the restore went through.
    recovery::Assignment back = keeper.assignment();
    for (recovery::Page& page : back.pages) {
        EXPECT_TRUE(QFileInfo(page.playlist).path().contains(QStringLiteral("/wiederhergestellt-")))
            << page.playlist.toStdString();
        page.playlist.clear();
    }
    EXPECT_EQ(back, *kept);

    // The pages remember the files the restore went through; a later restore leaves them as they are.
    const QString firstPage = console.pagePlaylistFile(1);
    ASSERT_FALSE(firstPage.isEmpty());
    QFile before(firstPage);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray saved = before.readAll();
    ASSERT_TRUE(keeper.restore({{{QStringLiteral("Neu"), QStringList(9), {}}}, 0}, &message));
    QFile after(firstPage);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), saved);
}

// A show saved after a restore names playlist files of its own beside it, never those the restore went through:
// restores after later crashes remove that folder, and the show still opens to its pages.
TEST_F(AssignmentKeeperTest, AShowSavedAfterARestoreOutlivesLaterRestores)
{
    const QString jingle = writeWav(QStringLiteral("tor.wav"), 1.0);
    recovery::Assignment assignment{
        {{QStringLiteral("Abend"), QStringList(9), {}}, {QStringLiteral("Pause"), QStringList(9), {}}}, 1};
    assignment.pages[1].paths[6] = jingle;
    QString message;
    ASSERT_TRUE(keeper.restore(assignment, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));
    const QString restoredInto = QFileInfo(console.pagePlaylistFile(2)).path();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("show")));
    const QString show = dir.filePath(QStringLiteral("show/Abend.kshow"));
    ASSERT_TRUE(console.saveShow(show, &message)) << message.toStdString();
    EXPECT_EQ(console.pagePlaylistFile(1), dir.filePath(QStringLiteral("show/Abend.lst")));
    EXPECT_EQ(console.pagePlaylistFile(2), dir.filePath(QStringLiteral("show/Pause.lst")));

    for (int crash = 0; crash < 2; ++crash) {
        ASSERT_TRUE(keeper.restore(keeper.assignment(), &message)) << message.toStdString();
        ASSERT_TRUE(console.waitForLoads(10000));
    }
    EXPECT_FALSE(QFileInfo::exists(restoredInto));
    console.clearPage(2);
    ASSERT_TRUE(console.openShowFile(show, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));
    EXPECT_EQ(console.pageName(2), QStringLiteral("Pause"));
    EXPECT_EQ(console.slot(2, 7).path, jingle);
    EXPECT_TRUE(reports.empty());
}

// Every restore goes through a folder of its own; the folders earlier ones left go, but for those the assignment or
// the pages still name (a show saved since may name them too). A link of the same name is never followed.
TEST_F(AssignmentKeeperTest, RestoresRemoveTheFoldersOfEarlierOnesThatNothingNames)
{
    const QDir state(QFileInfo(store.path()).path());
    const auto make = [&](const QString& file, const QByteArray& text) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    const QString jingle = writeWav(QStringLiteral("jingle.wav"), 1.0);
    const QString namedByTheAssignment = state.filePath(QStringLiteral("wiederhergestellt-AAAAAA/Seite 1.lst"));
    const QString namedByAPage = state.filePath(QStringLiteral("wiederhergestellt-BBBBBB/Seite 1.lst"));
    const QString namedByNothing = state.filePath(QStringLiteral("wiederhergestellt-CCCCCC/Seite 1.lst"));
    const QString elsewhere = dir.filePath(QStringLiteral("anderswo/bleibt.lst"));
    const QString other = state.filePath(QStringLiteral("andere/bleibt.lst"));
    for (const QString& file : {namedByTheAssignment, namedByAPage, namedByNothing, elsewhere, other}) {
        make(file, PlaylistStore::encode({jingle}, PlaylistStore::Encoding::Utf8));
    }
    ASSERT_TRUE(QFile::link(QFileInfo(elsewhere).path(), state.filePath(QStringLiteral("wiederhergestellt-link"))));
    QString message;
    ASSERT_TRUE(console.loadPlaylist(namedByAPage, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));

    const recovery::Assignment assignment{{{QStringLiteral("Seite 1"), QStringList(9), namedByTheAssignment}}, 0};
    ASSERT_TRUE(keeper.restore(assignment, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));
    const QString restoredInto = QFileInfo(console.pagePlaylistFile(1)).dir().dirName();
    QStringList expected{QStringLiteral("andere"), QStringLiteral("wiederhergestellt-AAAAAA"),
                         QStringLiteral("wiederhergestellt-BBBBBB"), QStringLiteral("wiederhergestellt-link"),
                         restoredInto};
    expected.sort();
    EXPECT_EQ(state.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(other));

    // Restore after restore, as start after crash: the one the pages name and the new one stay, no more.
    for (int n = 0; n < 13; ++n) {
        ASSERT_TRUE(keeper.restore(keeper.assignment(), &message)) << message.toStdString();
        ASSERT_TRUE(console.waitForLoads(10000));
    }
    const QStringList restored = state.entryList({QStringLiteral("wiederhergestellt-*")},
                                                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    EXPECT_EQ(restored.size(), 2) << restored.join(u' ').toStdString();
    EXPECT_TRUE(restored.contains(QFileInfo(console.pagePlaylistFile(1)).dir().dirName()));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(console.slot(1).path, jingle);
}

// After a crash with the state folder read-only the assignment still comes back (its playlist files go to the
// temporary folder), and the operator is told in German that it is not kept.
TEST_F(AssignmentKeeperTest, AReadOnlyStateFolderAfterACrashStillRestores)
{
    const QString jingle = writeWav(QStringLiteral("jingle.wav"), 1.0);
    recovery::Assignment assignment{{{QStringLiteral("Abend"), QStringList(9), {}}}, 0};
    assignment.pages[0].paths[2] = jingle;
    {
        RecoveryStore crashed(store.path());
        crashed.save(assignment);
    }
    QFile kept(store.path());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray before = kept.readAll();
    kept.close();
    QTemporaryDir temporary;
    const std::optional<QByteArray> savedTemp
        = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const auto restoreTemp = qScopeGuard([&] {
        if (savedTemp) {
            qputenv("TMPDIR", *savedTemp);
        } else {
            qunsetenv("TMPDIR");
        }
    });
    klangor::test::ReadOnlyFolder readOnly(QFileInfo(store.path()).path().toStdString());
    if (!readOnly.available()) {
        GTEST_SKIP() << "no folder can be made read-only here";
    }
    QStringList failed;
    QObject::connect(&store, &RecoveryStore::keepingFailed, [&](const QString& text) { failed << text; });

    QString report;
    const std::optional<recovery::Assignment> last = store.lastUncleanAssignment(&report);
    ASSERT_TRUE(last);
    EXPECT_TRUE(report.isEmpty());
    QString message;
    EXPECT_TRUE(keeper.restore(*last, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));
    EXPECT_EQ(console.pageName(1), QStringLiteral("Abend"));
    EXPECT_EQ(console.slot(3).path, jingle);
    EXPECT_NE(stream(3), 0u);
    EXPECT_TRUE(reports.empty());

    keeper.keep();
    store.waitForWrites();
    QCoreApplication::sendPostedEvents(&store);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("Die Belegung kann nicht gesichert werden, der Schutz bei einem "
                                                    "Absturz ist aus:")))
        << failed[0].toStdString();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
}

} // namespace
