// A show folder that travels: copied whole to another place, it opens with its jingles found in it by name (the
// playlists keep the paths they had); gathered into one folder, it carries every jingle, with names that clash made
// apart and nothing there written over. Real files, the real engine, no sound output.
#include "console/consolefixture.h"
#include "support/medium/fuse_medium.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A copy of the folder `from` and all below it at `to`, as a file manager makes it.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString copy = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            ASSERT_TRUE(QDir().mkpath(copy)) << copy.toStdString();
        } else {
            ASSERT_TRUE(QFile::copy(path, copy)) << copy.toStdString();
        }
    }
}

ssize_t diskFullWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

class ShowFolder : public ConsoleFixture
{
protected:
    // `lines` (each ending in CR LF) into the playlist at `path`.
    static void writeList(const QString& path, const QStringList& lines)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }

    QString wavAt(const QString& path, double seconds)
    {
        QDir().mkpath(QFileInfo(path).path());
        testsupport::writeSineWav(path, seconds);
        return path;
    }

    QString at(const QString& relative) const { return dir.filePath(relative); }

    QString openShow(const QString& path)
    {
        QString message;
        EXPECT_TRUE(console.openShowFile(path, &message)) << message.toStdString();
        EXPECT_TRUE(console.waitForLoads(10000));
        return message;
    }
};

// The show was made in "made/Turnier" and copied to "stick/Turnier"; the place it was made is gone. Every line that
// names a file of the show's folder finds its copy; one report lists each such file once.
TEST_F(ShowFolder, ACopiedShowFolderOpensWholeAndSaysWhatItFound)
{
    const QString made = at(QStringLiteral("made/Turnier"));
    const QString einmarsch = wavAt(made + QStringLiteral("/Jingles/Einmarsch.wav"), 3.0);
    const QString fanfare = wavAt(made + QStringLiteral("/Jingles/Fanfare.wav"), 2.0);
    const QString ehrung = wavAt(made + QStringLiteral("/Ehrungen/Hymne.wav"), 4.0);
    const QString twice1 = wavAt(made + QStringLiteral("/A/Tusch.wav"), 1.0);
    wavAt(made + QStringLiteral("/B/Tusch.wav"), 1.0);
    const QString beside = wavAt(made + QStringLiteral("/Ehrungen/Tusch.wav"), 5.0);
    const QString elsewhere = at(QStringLiteral("nirgends/Pause.wav"));
    writeList(made + QStringLiteral("/Einmarsch.lst"),
              {einmarsch, fanfare, QStringLiteral("..."), twice1, elsewhere, QStringLiteral("C:\\Show\\Fanfare.wav")});
    writeList(made + QStringLiteral("/Ehrungen/Siegerehrung.lst"), {ehrung, twice1, einmarsch});
    writeList(made + QStringLiteral("/Turnier.kshow"),
              {QStringLiteral("Klangor-Show 1"), QStringLiteral("Einmarsch\tEinmarsch.lst"),
               QStringLiteral("Siegerehrung\tEhrungen/Siegerehrung.lst")});
    const QString stick = at(QStringLiteral("stick/Turnier"));
    copyFolder(made, stick);
    ASSERT_TRUE(QDir(at(QStringLiteral("made"))).removeRecursively());

    openShow(stick + QStringLiteral("/Turnier.kshow"));

    struct Case
    {
        int page, n;
        QString file; // what the slot holds, from the stick's folder; empty: nothing
    };
    const Case cases[] = {
        {1, 1, QStringLiteral("Jingles/Einmarsch.wav")},
        {1, 2, QStringLiteral("Jingles/Fanfare.wav")},
        {1, 3, QString()},
        {1, 4, QString()}, // two "Tusch.wav" below the show, none beside its list: no guess
        {1, 5, QString()}, // in no folder of the show
        {1, 6, QStringLiteral("Jingles/Fanfare.wav")}, // written on Windows
        {2, 1, QStringLiteral("Ehrungen/Hymne.wav")},
        {2, 2, QStringLiteral("Ehrungen/Tusch.wav")}, // the one beside its list comes first
        {2, 3, QStringLiteral("Jingles/Einmarsch.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << ", slot " << c.n);
        const auto& slot = console.slot(c.page, c.n);
        EXPECT_EQ(slot.path, c.file.isEmpty() ? QString() : stick + u'/' + c.file);
        EXPECT_EQ(slot.stream != 0, !c.file.isEmpty());
    }
    EXPECT_EQ(console.slot(2, 2).total, 5) << "the file beside the list, not one of the others";
    EXPECT_EQ(console.playlist(1).lines().at(1), stick + QStringLiteral("/Jingles/Fanfare.wav"))
        << "a save writes where the files are now";
    EXPECT_EQ(console.playlist(1).lines().at(4), elsewhere);
    const QString notFound = QStringLiteral("Error creating stream!\r\n%1\r\n(Error code: 2)");
    EXPECT_EQ(reports,
              (std::vector<QString>{QStringLiteral("4 Jingles im Show-Ordner gefunden: Jingles/Einmarsch.wav, "
                                                   "Jingles/Fanfare.wav, Ehrungen/Hymne.wav, Ehrungen/Tusch.wav"),
                                    notFound.arg(twice1), notFound.arg(elsewhere)}));
    EXPECT_EQ(readFile(stick + QStringLiteral("/Einmarsch.lst")).count(made.toUtf8()), 3) << "the list is not touched";
}

// A show whose files are all where its lists say is opened without a search and without a word.
TEST_F(ShowFolder, AShowInItsPlaceOpensWithoutAReport)
{
    const QString jingle = wavAt(at(QStringLiteral("show/a.wav")), 1.0);
    writeList(at(QStringLiteral("show/a.lst")), {jingle});
    writeList(at(QStringLiteral("show/s.kshow")), {QStringLiteral("Klangor-Show 1"), QStringLiteral("A\ta.lst")});

    openShow(at(QStringLiteral("show/s.kshow")));

    EXPECT_EQ(console.slot(1, 1).path, jingle);
    EXPECT_TRUE(reports.empty());
}

// A show that cannot be reached is said as what it is: a circle of links is no missing file.
TEST_F(ShowFolder, AShowThatCannotBeReachedSaysWhy)
{
    ASSERT_EQ(::symlink("loop-b", QFile::encodeName(at(QStringLiteral("loop-a"))).constData()), 0);
    ASSERT_EQ(::symlink("loop-a", QFile::encodeName(at(QStringLiteral("loop-b"))).constData()), 0);
    const struct
    {
        QString path, reason;
    } cases[] = {
        {at(QStringLiteral("loop-a")), QStringLiteral("Das ist eine Schleife symbolischer Links, keine Datei.")},
        {at(QStringLiteral("loop-a/Show.kshow")),
         QStringLiteral("Das ist eine Schleife symbolischer Links, keine Datei.")},
        {at(QStringLiteral("weg.kshow")), QStringLiteral("Die Datei gibt es nicht.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString message;
        EXPECT_FALSE(console.openShowFile(c.path, &message));
        EXPECT_EQ(message,
                  QStringLiteral("Die Show konnte nicht geöffnet werden:\r\n") + c.path + QStringLiteral("\r\n")
                      + c.reason);
    }
}

// The search for a missing jingle meets a folder of the show's medium whose listing hangs: the show is read in the
// background, the window's timers fire on meanwhile, and the show opens with what could be read, saying that its
// folder was not searched whole.
TEST_F(ShowFolder, ASearchOnAHangingMediumHoldsTheShowUpOnlyAWhile)
{
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const QString source = QString::fromStdString(medium.source().string());
    const QString stick = QString::fromStdString(medium.mountPoint().string());
    wavAt(source + QStringLiteral("/a.wav"), 1.0);
    QDir().mkpath(source + QStringLiteral("/Sub"));
    writeList(source + QStringLiteral("/a.lst"), {stick + QStringLiteral("/a.wav"), QStringLiteral("/weg/b.wav")});
    writeList(source + QStringLiteral("/Show.kshow"), {QStringLiteral("Klangor-Show 1"), QStringLiteral("A\ta.lst")});
    medium.setRules(R"({"files": {"Sub": {"hang_list": true}}})");
    console.setBackgroundLoads(true);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    QString message;
    ASSERT_TRUE(console.openShowFile(stick + QStringLiteral("/Show.kshow"), &message));
    ASSERT_TRUE(medium.waitForHang("Sub", 5s));
    const bool opened = QTest::qWaitFor([&] { return !console.loading(); }, 15000);
    medium.setRules("{}");

    ASSERT_TRUE(opened);
    EXPECT_GT(ticks, 50) << "the timers fired while the show was read";
    EXPECT_EQ(console.slot(1, 1).path, stick + QStringLiteral("/a.wav"));
    EXPECT_EQ(reports,
              (std::vector<QString>{
                  QStringLiteral("Der Show-Ordner wurde nicht ganz durchsucht: er ist zu groß oder antwortet nicht."),
                  QStringLiteral("Error creating stream!\r\n/weg/b.wav\r\n(Error code: 2)")}));
}

// Gathered: a new folder named after the show beside the one asked for (an older one of that name stays as it was),
// the jingles in a folder of their own, two of one name from different folders both kept, a file listed twice copied
// once, a missing file named and left out. The gathered show opens from its new place with its jingles from there, and
// once more after the folder was copied elsewhere.
TEST_F(ShowFolder, AGatheredShowCarriesEveryJingleAndOverwritesNothing)
{
    const QString fanfareA = wavAt(at(QStringLiteral("a/Fanfare.wav")), 1.0);
    const QString fanfareB = wavAt(at(QStringLiteral("b/Fanfare.wav")), 2.0);
    const QString hymne = wavAt(at(QStringLiteral("b/Hymne.mp3.wav")), 3.0);
    const QString missing = at(QStringLiteral("weg/Pause.wav"));
    writeList(at(QStringLiteral("lists/Einmarsch.lst")), {fanfareA, fanfareB, missing});
    QString message;
    ASSERT_TRUE(console.loadPlaylist(1, at(QStringLiteral("lists/Einmarsch.lst")), &message));
    ASSERT_EQ(console.addPage(QStringLiteral("Ehrung/Ende")), 2);
    console.showPage(2);
    console.slot_laden(1, hymne);
    console.slot_laden(2, fanfareA);
    const QString older = at(QStringLiteral("stick/Turnier/Turnier.kshow"));
    writeList(older, {QStringLiteral("alt")});
    reports.clear();
    std::vector<QString> told;
    QObject::connect(&console, &JingleConsole::showCollected, [&told](const QString& text) { told.push_back(text); });

    ASSERT_TRUE(console.collectShow(at(QStringLiteral("stick/Turnier.kshow"))));

    const QString folder = at(QStringLiteral("stick/Turnier (2)"));
    ASSERT_EQ(told,
              (std::vector<QString>{QStringLiteral("Die Show wurde gesammelt in:\r\n") + folder
                                    + QStringLiteral("\r\n3 Jingles, 2 Playlisten.\r\nNicht gefunden und nicht "
                                                     "mitgenommen:\r\n")
                                    + missing}));
    EXPECT_EQ(readFile(older), "alt\r\n");
    const struct
    {
        QString copy, original;
    } copies[] = {
        {QStringLiteral("Jingles/Fanfare.wav"), fanfareA},
        {QStringLiteral("Jingles/Fanfare (2).wav"), fanfareB},
        {QStringLiteral("Jingles/Hymne.mp3.wav"), hymne},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.copy.toStdString());
        EXPECT_EQ(readFile(folder + u'/' + c.copy), readFile(c.original));
    }
    EXPECT_EQ(QDir(folder + QStringLiteral("/Jingles")).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("Ehrung_Ende.lst"), QStringLiteral("Einmarsch.lst"),
                           QStringLiteral("Turnier.kshow")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Einmarsch.lst")),
              (folder + QStringLiteral("/Jingles/Fanfare.wav\r\n") + folder
               + QStringLiteral("/Jingles/Fanfare (2).wav\r\n") + missing + QStringLiteral("\r\n"))
                  .toUtf8());
    EXPECT_EQ(console.pagePlaylistFile(1), at(QStringLiteral("lists/Einmarsch.lst"))) << "the show stays where it is";
    EXPECT_TRUE(reports.empty());

    // From its new place, with the jingles where they were made gone.
    ASSERT_TRUE(QDir(at(QStringLiteral("a"))).removeRecursively());
    ASSERT_TRUE(QDir(at(QStringLiteral("b"))).removeRecursively());
    openShow(folder + QStringLiteral("/Turnier.kshow"));
    ASSERT_EQ(console.pageCount(), 2);
    EXPECT_EQ(console.pageName(2), QStringLiteral("Ehrung/Ende"));
    EXPECT_EQ(console.slot(1, 2).path, folder + QStringLiteral("/Jingles/Fanfare (2).wav"));
    EXPECT_EQ(console.slot(2, 1).path, folder + QStringLiteral("/Jingles/Hymne.mp3.wav"));
    EXPECT_EQ(console.slot(2, 2).path, folder + QStringLiteral("/Jingles/Fanfare.wav"));
    EXPECT_EQ(reports,
              std::vector<QString>{QStringLiteral("Error creating stream!\r\n%1\r\n(Error code: 2)").arg(missing)});

    // And on another machine.
    reports.clear();
    const QString other = at(QStringLiteral("anderer Rechner/Turnier"));
    copyFolder(folder, other);
    ASSERT_TRUE(QDir(at(QStringLiteral("stick"))).removeRecursively());
    openShow(other + QStringLiteral("/Turnier.kshow"));
    EXPECT_EQ(console.slot(1, 2).path, other + QStringLiteral("/Jingles/Fanfare (2).wav"));
    EXPECT_EQ(console.slot(2, 1).path, other + QStringLiteral("/Jingles/Hymne.mp3.wav"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0],
              QStringLiteral("3 Jingles im Show-Ordner gefunden: Jingles/Fanfare.wav, Jingles/Fanfare "
                             "(2).wav, Jingles/Hymne.mp3.wav"));
}

// A gathering that fails (a full stick) takes back the folder it made and says why.
TEST_F(ShowFolder, AFailedGatheringLeavesNoHalfFolder)
{
    console.slot_laden(1, writeWav(QStringLiteral("a.wav"), 1.0));
    console.setPlaylistSaveCalls({&diskFullWrite, &::fsync});
    std::vector<QString> told;
    QObject::connect(&console, &JingleConsole::showCollected, [&told](const QString& text) { told.push_back(text); });
    const QString show = at(QStringLiteral("stick/Show.kshow"));
    QDir().mkpath(at(QStringLiteral("stick")));

    ASSERT_TRUE(console.collectShow(show));

    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Die Show konnte nicht gesammelt werden:\r\n") + show
                                   + QStringLiteral("\r\n") + at(QStringLiteral("stick/Show/Jingles/a.wav"))))
        << told[0].toStdString();
    EXPECT_TRUE(QDir(at(QStringLiteral("stick"))).isEmpty());
}

} // namespace
