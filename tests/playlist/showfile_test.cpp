// The show file: written and read back, playlists beside it named relative to it and found again when the folder
// moves, playlists elsewhere kept absolute, and the damaged files it refuses with a reason.
#include "playlist/showfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

// Tests the show format at two levels: encode and decode work on text and a base folder, while
// write and read go through a real file in a temporary folder. Pages carry absolute playlist paths
// in memory; the text names a playlist relative to the show's folder where it lies in or below
// that folder. A refusal is an empty result plus a German sentence in the reason argument, which
// the tests compare word for word. None of the playlists named here is ever created, so neither
// direction may depend on one existing.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using showfile::Page;

// gtest builds a new fixture for each test, so each gets an empty folder of its own, deleted with
// the fixture. That is why two tests can both use "Turnier.kshow".
class ShowFile : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // A failed ASSERT leaves only this helper, not the calling test. The content is on disk on
    // return, because the QFile closes as it goes out of scope.
    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir dir;
    // The real system calls, handed to showfile::write as the functions it saves with.
    const textfile::SaveCalls disk{::write, ::fsync};
};

TEST_F(ShowFile, PlaylistsBesideTheShowAreWrittenRelativeAndOthersAbsolute)
{
    // The tab in the second name must become a space, since a tab separates name from path in the
    // file. The third playlist lies outside the show's folder and keeps its absolute path.
    const std::vector<Page> pages{
        {QStringLiteral("Einmarsch"), path(QStringLiteral("Einmarsch.lst"))},
        {QStringLiteral("Ehrung\tSieger"), path(QStringLiteral("Ehrungen/Sieger ä.lst"))},
        {QStringLiteral("Pausen"), QStringLiteral("/media/stick/Pausen.lst")},
    };

    const QByteArray text = showfile::encode(pages, QDir(dir.path()));

    // Compared as bytes, so the UTF-8 form of "ä" and the CR LF after each line, the last
    // included, are part of the format.
    EXPECT_EQ(text,
              QStringLiteral("Klangor-Show 1\r\n"
                             "Einmarsch\tEinmarsch.lst\r\n"
                             "Ehrung Sieger\tEhrungen/Sieger ä.lst\r\n"
                             "Pausen\t/media/stick/Pausen.lst\r\n")
                  .toUtf8());
}

TEST_F(ShowFile, AShowReadsBackAsItWasWritten)
{
    // The last page has no name: an empty name is valid and must survive the round trip, unlike an
    // empty playlist, which decode refuses.
    const std::vector<Page> pages{
        {QStringLiteral("Einmarsch"), path(QStringLiteral("Einmarsch.lst"))},
        {QStringLiteral("Ehrungen"), path(QStringLiteral("sub/Ehrungen.lst"))},
        {QStringLiteral("Pausen"), QStringLiteral("/media/stick/Pausen.lst")},
        {QString(), QStringLiteral("/elsewhere/ohne Namen.lst")},
    };
    const QString show = path(QStringLiteral("Turnier.kshow"));
    QString reason;
    ASSERT_TRUE(showfile::write(show, pages, disk, &reason)) << reason.toStdString();

    // read returns an optional, and an empty one equals no list of pages, so a refusal fails here
    // too and prints its reason.
    EXPECT_EQ(showfile::read(show, &reason), pages) << reason.toStdString();
}

// A show folder copied elsewhere (a stick on another machine) finds its playlists in its new place.
TEST_F(ShowFile, AMovedShowFolderFindsItsPlaylistsBesideIt)
{
    QString reason;
    ASSERT_TRUE(showfile::write(path(QStringLiteral("Turnier.kshow")),
                                {{QStringLiteral("Eins"), path(QStringLiteral("eins.lst"))}}, disk, &reason));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("stick")));
    // Only the show file moves; the text inside it stays as it was written.
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("Turnier.kshow")), path(QStringLiteral("stick/Turnier.kshow"))));

    const auto pages = showfile::read(path(QStringLiteral("stick/Turnier.kshow")), &reason);

    ASSERT_TRUE(pages) << reason.toStdString();
    // The file says "eins.lst", which read joins to the folder the show is in now. Had the
    // absolute path been stored, the old folder would come back here.
    EXPECT_EQ(pages->at(0).playlist, path(QStringLiteral("stick/eins.lst")));
}

// Written by hand: LF or CR alone, a byte-order mark, empty lines, a path with "..", an absolute path.
TEST_F(ShowFile, AHandWrittenShowIsRead)
{
    // ASSERT cannot be used in a lambda that returns a value, so a refusal is reported by EXPECT
    // and yields an empty list, which then fails the comparison below.
    const auto pages = [&] {
        QString reason;
        // Here LF ends the header, a lone CR ends the "Eins" line, and the blank lines yield no
        // pages. "../eins.lst" seen from /shows/turnier becomes /shows/eins.lst, with the ".."
        // resolved although that folder need not exist.
        auto read = showfile::decode("\xEF\xBB\xBFKlangor-Show 1\n\nEins\t../eins.lst\rZwei\t/abs/zwei.lst\n\n",
                                     QDir(QStringLiteral("/shows/turnier")), &reason);
        EXPECT_TRUE(read) << reason.toStdString();
        return read.value_or(std::vector<Page>{});
    }();

    EXPECT_EQ(pages,
              (std::vector<Page>{{QStringLiteral("Eins"), QStringLiteral("/shows/eins.lst")},
                                 {QStringLiteral("Zwei"), QStringLiteral("/abs/zwei.lst")}}));
}

TEST_F(ShowFile, ADamagedShowIsRefusedWithItsReason)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        QString reason;
    };
    const QString prefix = QStringLiteral("Die Datei ist keine Klangor-Show: ");
    const Case cases[] = {
        {"empty", "", prefix + QStringLiteral("die erste Zeile ist nicht „Klangor-Show 1“.")},
        {"a playlist", "/a/b.wav\r\n", prefix + QStringLiteral("die erste Zeile ist nicht „Klangor-Show 1“.")},
        {"a later version", "Klangor-Show 2\r\nA\ta.lst\r\n",
         prefix + QStringLiteral("die erste Zeile ist nicht „Klangor-Show 1“.")},
        {"no tab", "Klangor-Show 1\r\nA a.lst\r\n", prefix + QStringLiteral("Zeile 2 nennt keine Playliste.")},
        {"no playlist", "Klangor-Show 1\r\nA\ta.lst\r\nB\t\r\n",
         prefix + QStringLiteral("Zeile 3 nennt keine Playliste.")},
        {"no page", "Klangor-Show 1\r\n\r\n", prefix + QStringLiteral("sie hat keine Seite.")},
        {"nine pages", "Klangor-Show 1\r\n" + QByteArray("P\tp.lst\r\n").repeated(9),
         prefix + QStringLiteral("sie hat mehr als 8 Seiten.")},
        {"not UTF-8", "Klangor-Show 1\r\nM\xFCnchen\tm.lst\r\n", prefix + QStringLiteral("sie ist kein UTF-8-Text.")},
        {"a NUL", QByteArray("Klangor-Show 1\r\nA\0\ta.lst\r\n", 27),
         prefix + QStringLiteral("sie ist kein UTF-8-Text.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a reason left by the case before cannot pass for this one.
        QString reason;
        EXPECT_FALSE(showfile::decode(c.text, QDir(dir.path()), &reason));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(ShowFile, AFileThatCannotBeAShowIsRefusedUnread)
{
    // The 16 bytes of the header line push the file past maxFileSize. The header itself is valid,
    // so the reason expected below can come only from the size check, not from parsing.
    writeFile(QStringLiteral("huge.kshow"), "Klangor-Show 1\r\n" + QByteArray(showfile::maxFileSize, 'x'));
    QString reason;

    EXPECT_FALSE(showfile::read(path(QStringLiteral("huge.kshow")), &reason));
    EXPECT_EQ(reason, QStringLiteral("Die Datei ist zu groß für eine Klangor-Show."));
    EXPECT_FALSE(showfile::read(path(QStringLiteral("missing.kshow")), &reason));
    EXPECT_EQ(reason, QStringLiteral("Die Datei gibt es nicht."));
    EXPECT_FALSE(showfile::read(dir.path(), &reason));
    EXPECT_EQ(reason, QStringLiteral("Das ist ein Ordner, keine Datei."));
}

} // namespace
