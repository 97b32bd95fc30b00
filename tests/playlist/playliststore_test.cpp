/*
 * Checks the playlist store from the bytes up: how content is split into lines and given an
 * encoding, how those lines are written back, and what loading from and saving to disk do when
 * things go right or wrong. The codec cases run as a table through static calls, without a store
 * or a disk. The file tests share a fixture with a fresh temporary directory and a fresh store per
 * test. Failed saves are produced by replacing the store's write and fsync calls with FailingDisk,
 * whose settings are static, so a test that changes them has to put them back.
 */
#include "playlist/playliststore.h"
#include "support/specialfiles/special_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTranslator>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

// Readable failure messages for texts and lists of texts.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Encoding = PlaylistStore::Encoding;

QByteArray bytes(const char* data, qsizetype size)
{
    // Giving the size keeps bytes behind an embedded NUL; a QByteArray made from a bare pointer
    // would end at the first one.
    return QByteArray(data, size);
}
// Takes the length from the array's type and drops only the literal's closing NUL: "a\r\n" has N =
// 4 and gives 3 bytes.
template <std::size_t N> QByteArray bytes(const char (&data)[N])
{
    return QByteArray(data, N - 1);
}

// One row of the codec table. Leaving the last field as {} gives an empty optional, which claims
// that a save reproduces the input byte for byte.
struct CodecCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    QByteArray input;
    QStringList lines;
    Encoding encoding;
    std::optional<QByteArray> written; // what a save of the decoded lines writes; none: exactly the input
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CodecCase. Without it a failure would show the row as raw object bytes.
void PrintTo(const CodecCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no state of its own, since encode and decode are called without a store.
class Codec : public ::testing::TestWithParam<CodecCase>
{
};

// Decodes the input, encodes the result with the detected encoding, then decodes again. The second
// decode compares lines only, because the encoding may change on the way.
TEST_P(Codec, DecodesAndWritesBack)
{
    const CodecCase& c = GetParam();
    const PlaylistStore::Decoded decoded = PlaylistStore::decode(c.input);
    EXPECT_EQ(decoded.lines, c.lines);
    EXPECT_EQ(decoded.encoding, c.encoding);
    const QByteArray written = PlaylistStore::encode(decoded.lines, decoded.encoding);
    // Hex makes line breaks, marks and NULs visible in a failure message, where the raw bytes
    // would look alike.
    EXPECT_EQ(written.toHex(' '), c.written.value_or(c.input).toHex(' '));
    // Whatever was written reads back as the same lines.
    EXPECT_EQ(PlaylistStore::decode(written).lines, c.lines);
}

// Both special letters exist in Windows-1252, and the euro sign sits at 0x80, where Latin-1 has a
// control character. A codec that mixed up the two would fail on it.
const QString umlautPath = QStringLiteral("C:\\Musik\\M\u00fcller \u20ac.mp3");
// Cannot be written in Windows-1252. The last character lies above U+FFFF, so it takes two code
// units in UTF-16 (D83C DFBA) and four bytes in UTF-8.
const QString cjkPath = QStringLiteral("D:\\\u4e2d\u6587\\\U0001F3BA.wav");

// One line of 253 bytes: 1 to 255 without CR and LF, which would split it, and without NUL, which
// decoding skips. In this order the content is not valid UTF-8, as 0x80 follows 0x7F with no lead
// byte before it, so it has to come out as Windows-1252.
QByteArray every1252Byte()
{
    QByteArray all;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n') {
            all.append(char(b));
        }
    }
    return all + "\r\n";
}
// ICU's converter as an independent reference for the decoding (writing must not depend on it: see the codec).
QString icu1252(const QByteArray& bytes)
{
    QStringDecoder icu("windows-1252");
    return icu.decode(bytes);
}

// The expected line for every1252Byte; the two bytes chopped off are its CR LF, which does not
// belong to the line.
QString every1252Char()
{
    return icu1252(every1252Byte().chopped(2));
}

// Adds no byte order mark; cases that need one put it in front. It works on code units and not on
// characters, so a surrogate pair passes through as two units and a lone surrogate stays as it is,
// which an ordinary converter might replace.
QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray out;
    // For the euro sign, U+20AC, hi is 0x20 and lo is 0xAC: little endian appends AC 20, big
    // endian 20 AC.
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// U+FFFD as a string, so that it can be joined with + in the table; in UTF-8 it is EF BF BD.
const QString replacement(QChar::ReplacementCharacter);

// CR LF counts as one break, a CR or LF alone as one each: in binary_garbage, CR CR LF ends a line
// and then an empty one. Skipping NULs is also why plain ASCII text in UTF-16 without a mark still
// reads correctly as Windows-1252. Damaged input gives replacement characters: the cut sequence E2
// 82 gives two, one per byte, and the odd byte 62 at the end of UTF-16 gives one. Such files are
// not reproduced on saving, so their rows state the written bytes.
INSTANTIATE_TEST_SUITE_P(
    Playlist, Codec,
    ::testing::Values(
        CodecCase{"empty_file", {}, {}, Encoding::Windows1252, {}},
        CodecCase{"crlf", bytes("a\r\nb\r\n"), {"a", "b"}, Encoding::Windows1252, {}},
        CodecCase{"lf_only", bytes("a\nb\n"), {"a", "b"}, Encoding::Windows1252, bytes("a\r\nb\r\n")},
        CodecCase{"no_break_at_end", bytes("a\r\nb"), {"a", "b"}, Encoding::Windows1252, bytes("a\r\nb\r\n")},
        CodecCase{"cr_only", bytes("a\rb\r"), {"a", "b"}, Encoding::Windows1252, bytes("a\r\nb\r\n")},
        CodecCase{
            "lf_cr_is_two_breaks", bytes("a\n\rb\r\n"), {"a", "", "b"}, Encoding::Windows1252, bytes("a\r\n\r\nb\r\n")},
        CodecCase{"empty_lines_kept", bytes("\r\na\r\n\r\n"), {"", "a", ""}, Encoding::Windows1252, {}},
        CodecCase{"no_trimming", bytes("  a b \t\r\n"), {"  a b \t"}, Encoding::Windows1252, {}},
        // A NUL is skipped wherever it is: it neither ends the text nor a line.
        CodecCase{"nul_is_skipped",
                  bytes("a\r\nb\0c\r\nd\r\n", 11),
                  {"a", "bc", "d"},
                  Encoding::Windows1252,
                  bytes("a\r\nbc\r\nd\r\n")},
        CodecCase{"nul_first", bytes("\0a\r\n", 4), {"a"}, Encoding::Windows1252, bytes("a\r\n")},
        CodecCase{
            "nul_line", bytes("a\r\n\0\r\nb\r\n", 9), {"a", "", "b"}, Encoding::Windows1252, bytes("a\r\n\r\nb\r\n")},
        CodecCase{"nul_padding_after_the_text",
                  bytes("a\r\nb\r\n") + QByteArray(4096, '\0'),
                  {"a", "b"},
                  Encoding::Windows1252,
                  bytes("a\r\nb\r\n")},
        CodecCase{"utf16le_without_mark",
                  utf16("C:\\a.mp3\r\n...\r\nb\r\n", true),
                  {"C:\\a.mp3", "...", "b"},
                  Encoding::Windows1252,
                  bytes("C:\\a.mp3\r\n...\r\nb\r\n")},
        CodecCase{
            "cp1252_letters", bytes("C:\\Musik\\M\xfcller \x80.mp3\r\n"), {umlautPath}, Encoding::Windows1252, {}},
        CodecCase{"cp1252_every_byte", every1252Byte(), {every1252Char()}, Encoding::Windows1252, {}},
        CodecCase{"utf8_mark",
                  bytes("\xEF\xBB\xBF") + cjkPath.toUtf8() + "\r\n...\r\n",
                  {cjkPath, "..."},
                  Encoding::Utf8,
                  {}},
        CodecCase{"utf8_mark_only", bytes("\xEF\xBB\xBF"), {}, Encoding::Utf8, {}},
        CodecCase{
            "utf8_without_mark", umlautPath.toUtf8() + "\r\n...\r\n", {umlautPath, "..."}, Encoding::Utf8NoMark, {}},
        // One byte that cannot be UTF-8 makes it all Windows-1252, as every file without a mark was before.
        CodecCase{"utf8_without_mark_and_a_stray_byte",
                  umlautPath.toUtf8() + "\xfc\r\n",
                  {icu1252(umlautPath.toUtf8() + "\xfc")},
                  Encoding::Windows1252,
                  {}},
        CodecCase{"utf8_second_mark_belongs_to_line",
                  bytes("\xEF\xBB\xBF\xEF\xBB\xBF"
                        "a\r\n"),
                  {QString(QChar(0xFEFF)) + "a"},
                  Encoding::Utf8,
                  {}},
        CodecCase{"utf8_invalid_bytes",
                  bytes("\xEF\xBB\xBF"
                        "a\xff"
                        "b\r\n"),
                  {"a" + replacement + "b"},
                  Encoding::Utf8,
                  bytes("\xEF\xBB\xBF"
                        "a\xEF\xBF\xBD"
                        "b\r\n")},
        CodecCase{"utf8_cut_sequence_at_end",
                  bytes("\xEF\xBB\xBF"
                        "a\xe2\x82"),
                  {"a" + replacement + replacement},
                  Encoding::Utf8,
                  bytes("\xEF\xBB\xBF"
                        "a\xEF\xBF\xBD\xEF\xBF\xBD\r\n")},
        CodecCase{"utf16le_mark",
                  bytes("\xFF\xFE") + utf16(cjkPath + "\r\n...\r\n", true),
                  {cjkPath, "..."},
                  Encoding::Utf16LE,
                  {}},
        CodecCase{
            "utf16be_mark", bytes("\xFE\xFF") + utf16(umlautPath + "\r\n", false), {umlautPath}, Encoding::Utf16BE, {}},
        CodecCase{"utf16le_odd_byte",
                  bytes("\xFF\xFE"
                        "a\0b",
                        5),
                  {"a" + replacement},
                  Encoding::Utf16LE,
                  bytes("\xFF\xFE") + utf16("a" + replacement + "\r\n", true)},
        CodecCase{"utf16le_lone_surrogate_kept",
                  bytes("\xFF\xFE") + utf16(QString(QChar(0xD800)) + "\r\n", true),
                  {QString(QChar(0xD800))},
                  Encoding::Utf16LE,
                  {}},
        CodecCase{"utf16be_nul_is_skipped",
                  bytes("\xFE\xFF\0a\0\0\0b", 8),
                  {"ab"},
                  Encoding::Utf16BE,
                  bytes("\xFE\xFF\0a\0b\0\r\0\n", 10)},
        CodecCase{"utf16_mark_not_at_start_is_cp1252",
                  bytes("a\xFF\xFE\r\n"),
                  {QString::fromLatin1("a\xFF\xFE")},
                  Encoding::Windows1252,
                  {}},
        CodecCase{"binary_garbage",
                  bytes("\x01\x02\x80\xfe\xff\x7f\r\r\n\x90", 10),
                  {QString::fromUtf16(u"\u0001\u0002\u20ac\u00fe\u00ff\u007f"), "", QString(QChar(0x0090))},
                  Encoding::Windows1252,
                  bytes("\x01\x02\x80\xfe\xff\x7f\r\n\r\n\x90\r\n")}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

TEST(PlaylistEncode, TextOutsideCp1252IsWrittenAsUtf8WithItsMark)
{
    // Encoding::None, the state of a store that has loaded nothing, has to write the same bytes as
    // Windows1252.
    for (const Encoding e : {Encoding::None, Encoding::Windows1252}) {
        // A single line that does not fit changes the encoding of the whole output: "a" would fit,
        // but it too comes after the UTF-8 mark, as one file can have only one encoding.
        EXPECT_EQ(PlaylistStore::encode({"a", cjkPath}, e),
                  bytes("\xEF\xBB\xBF"
                        "a\r\n")
                      + cjkPath.toUtf8() + "\r\n");
        // C1 controls that Windows-1252 puts letters on are not representable either.
        EXPECT_EQ(PlaylistStore::encode({QString(QChar(0x80))}, e), bytes("\xEF\xBB\xBF\xC2\x80\r\n"));
        // The counterpart: text that fits stays at one byte per character with no mark, ü as FC
        // and the euro sign as 80.
        EXPECT_EQ(PlaylistStore::encode({umlautPath}, e), bytes("C:\\Musik\\M\xfcller \x80.mp3\r\n"));
    }
}

// "..." is the text of an empty slot. Index 8 is the last of the nine rows, so the model side is
// checked at its edge.
TEST(PlaylistStoreLines, StartsWithNineEmptySlotsAndNoEncoding)
{
    const PlaylistStore store;
    EXPECT_EQ(store.lines(), QStringList(9, "..."));
    EXPECT_EQ(store.encoding(), Encoding::None);
    EXPECT_EQ(store.rowCount(), 9);
    EXPECT_EQ(store.data(store.index(8)).toString(), "...");
}

TEST(PlaylistStoreLines, SetLinePadsAShortStore)
{
    PlaylistStore store;
    store.assign({{"a"}, Encoding::Utf8});
    // Created after assign, so that signals from filling the store are not counted.
    QSignalSpy inserted(&store, &QAbstractItemModel::rowsInserted);
    store.setLine(3, "d");
    EXPECT_EQ(store.lines(), (QStringList{"a", "...", "...", "d"}));
    // Growing from one row to four is announced by one signal, so views see the padding and the
    // new line arrive together.
    EXPECT_EQ(inserted.size(), 1);
    // A row that exists is replaced: the length stays at four, and the encoding set by assign
    // survives both edits.
    store.setLine(0, "x");
    EXPECT_EQ(store.lines(), (QStringList{"x", "...", "...", "d"}));
    EXPECT_EQ(store.encoding(), Encoding::Utf8);
}

// GoogleTest builds a new fixture for each test, so files and store contents do not carry over.
// The temporary directory is deleted with its contents when the fixture goes.
class PlaylistFiles : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // A failed ASSERT leaves only this helper, not the calling test, which runs on and fails again
    // at its own checks.
    void write(const QString& name, const QByteArray& content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        // The marker text keeps a file that cannot be opened apart from an empty one, which reads
        // as no bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
    PlaylistStore store;
};

TEST_F(PlaylistFiles, LoadReplacesLinesAndEncodingAndSaveWritesThemBack)
{
    // UTF-16 with a mark differs from the default on disk, so equal bytes in out.lst show that the
    // encoding was carried from load to save.
    const QByteArray content = bytes("\xFF\xFE") + utf16(cjkPath + "\r\nb\r\n", true);
    write("in.lst", content);
    QString reason;
    ASSERT_TRUE(store.load(path("in.lst"), &reason)) << reason.toStdString();
    EXPECT_EQ(store.lines(), (QStringList{cjkPath, "b"}));
    EXPECT_EQ(store.encoding(), Encoding::Utf16LE);
    ASSERT_TRUE(store.save(path("out.lst"), &reason)) << reason.toStdString();
    EXPECT_EQ(read("out.lst"), content);
}

TEST_F(PlaylistFiles, SaveReplacesAnExistingFileWholeAndLeavesNoTemporaryFile)
{
    // Far longer than the 45 bytes of the new content (nine times "...\r\n"), so an overwrite
    // without truncation would leave a tail of x.
    write("list.lst", QByteArray(10000, 'x'));
    QString reason;
    ASSERT_TRUE(store.save(path("list.lst"), &reason)) << reason.toStdString();
    EXPECT_EQ(read("list.lst"), QByteArray("...\r\n").repeated(9));
    // QDir::Hidden is needed to see a leftover temporary file whose name starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.lst"});
}

TEST_F(PlaylistFiles, FailedLoadKeepsTheStore)
{
    write("big.lst", {});
    QFile big(path("big.lst"));
    // One byte over the limit, the smallest size that has to be refused; resize gets there without
    // the test building the content in memory.
    ASSERT_TRUE(big.resize(PlaylistStore::maxFileSize + 1));
    QDir(dir.path()).mkdir("folder.lst");
    // Neither the lines nor the encoding are those of a new store, so a load that cleared the
    // store before failing would be noticed.
    store.assign({{"keep", "me"}, Encoding::Utf16BE});

    for (const char* name : {"missing.lst", "folder.lst", "big.lst"}) {
        QString reason;
        EXPECT_FALSE(store.load(path(name), &reason)) << name;
        EXPECT_FALSE(reason.isEmpty()) << name;
        EXPECT_EQ(store.lines(), (QStringList{"keep", "me"}));
        EXPECT_EQ(store.encoding(), Encoding::Utf16BE);
    }
}

TEST_F(PlaylistFiles, ANamedPipeIsRefusedAtOnceAndKeepsTheStore)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.lst")).constData(), 0600), 0);
    store.assign({{"keep", "me"}, Encoding::Utf8});
    QString reason;
    bool loaded = true;
    {
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // nothing here does. The watchdog turns such a wait into a failed check, so fired() is
        // asked inside the block, while the watchdog still exists.
        klangor::test::PipeWatchdog watchdog(path("pipe.lst").toStdString(), std::chrono::seconds(5));
        loaded = store.load(path("pipe.lst"), &reason);
        EXPECT_FALSE(watchdog.fired()) << "loading a named pipe waited for a writer";
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(reason, QStringLiteral("Das ist eine Pipe (FIFO), keine gewöhnliche Datei."));
    EXPECT_EQ(store.lines(), (QStringList{"keep", "me"}));
    EXPECT_EQ(store.encoding(), Encoding::Utf8);
}

TEST_F(PlaylistFiles, DevicesAndSocketsAreRefusedUnread)
{
    const QString socketPath = path("socket.lst");
    const klangor::test::SocketFile socket(socketPath.toStdString());
    store.assign({{"keep", "me"}, Encoding::Utf16LE});

    // Reading /dev/zero never comes to an end, and /dev/null reads as an empty file, which would
    // pass for an empty playlist. Both therefore have to be refused by their type and not by a
    // read error.
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {"/dev/zero", QStringLiteral("Das ist ein Gerät, keine gewöhnliche Datei.")},
        {"/dev/null", QStringLiteral("Das ist ein Gerät, keine gewöhnliche Datei.")},
        {socketPath, QStringLiteral("Das ist ein Socket, keine gewöhnliche Datei.")},
    };
    // The store is filled once before the loop, so each round also relies on the earlier refusals
    // having left it alone.
    for (const auto& c : cases) {
        QString reason;
        EXPECT_FALSE(store.load(c.path, &reason)) << c.path.toStdString();
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(store.lines(), (QStringList{"keep", "me"}));
        EXPECT_EQ(store.encoding(), Encoding::Utf16LE);
    }
}

TEST_F(PlaylistFiles, FailedSaveReportsAndLeavesWhatWasThere)
{
    QDir(dir.path()).mkdir("folder.lst");
    // Gives the folder content that has to survive a save aimed at the folder's own name.
    write("folder.lst/inside", "x");
    for (const char* name : {"missing-folder/list.lst", "folder.lst"}) {
        QString reason;
        EXPECT_FALSE(store.save(path(name), &reason)) << name;
        EXPECT_FALSE(reason.isEmpty()) << name;
    }
    // A save into a folder that does not exist must not create that folder.
    EXPECT_FALSE(QFileInfo::exists(path("missing-folder")));
    EXPECT_EQ(read("folder.lst/inside"), "x");
}

// --- saves that the system fails ---------------------------------------------------------------------------------

// Write and fsync calls that fail as on a full disk or a failing one; `chunk` bytes at most per write.
struct FailingDisk
{
    // Static because the store is given plain functions with no object to carry settings. The
    // values outlast a test, so whoever sets them resets them.
    static inline int writeError = 0; // errno of every write; 0: writes succeed
    static inline int fsyncError = 0;
    static inline std::size_t chunk = 0; // 0: no limit
    static inline int interruptions = 0; // the first writes fail with EINTR

    static ssize_t write(int fd, const void* data, std::size_t size)
    {
        // Comes before the error check and counts down: with 2, the first two calls fail with
        // EINTR and the third goes on to the checks below.
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        if (writeError != 0) {
            errno = writeError;
            return -1;
        }
        // Returns what the system really wrote, so a chunk below size looks to the caller like an
        // ordinary short write.
        return ::write(fd, data, chunk != 0 ? std::min(size, chunk) : size);
    }
    // Reached only after the writes have gone through, so its errors stand for a disk that takes
    // the data but fails to make it durable.
    static int fsync(int fd)
    {
        if (fsyncError != 0) {
            errno = fsyncError;
            return -1;
        }
        return ::fsync(fd);
    }
};

// One way for a save to fail. Each row sets one of the two errors and leaves the other at 0, so it
// is clear which call the save stopped at.
struct SaveFailure
{
    const char* name;
    int writeError;
    int fsyncError;
    QString reason; // as the operator reads it, with Qt's German translation loaded
};

void PrintTo(const SaveFailure& c, std::ostream* os)
{
    *os << c.name;
}

// PlaylistFiles already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlaylistSaveFailures : public PlaylistFiles, public ::testing::WithParamInterface<SaveFailure>
{
protected:
    // The application object is a member and exists before this body runs, so the translator can
    // be installed here. The reasons are compared as exact German text, hence the early check that
    // the translation was found.
    PlaylistSaveFailures()
    {
        EXPECT_TRUE(
            german.load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            << "Qt's German translation (qt6-translations-l10n)";
        QCoreApplication::installTranslator(&german);
        FailingDisk::writeError = GetParam().writeError;
        FailingDisk::fsyncError = GetParam().fsyncError;
        store.setSaveCalls({&FailingDisk::write, &FailingDisk::fsync});
    }
    // Clears the static errors, which would otherwise make later tests that use FailingDisk fail.
    ~PlaylistSaveFailures() override
    {
        QCoreApplication::removeTranslator(&german);
        FailingDisk::writeError = 0;
        FailingDisk::fsyncError = 0;
    }

    // QCoreApplication takes argc by reference and needs it and argv for as long as it lives.
    // Members are built in the order declared and destroyed in reverse, so these three have to
    // stay above app, and german below it.
    int argc = 1;
    // A writable array, as argv holds pointers to non-const char and a string literal would not
    // convert.
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
    QTranslator german;
};

// A save the system fails says why in the system's words, and leaves the old file whole and nothing beside it.
TEST_P(PlaylistSaveFailures, SayWhyAndLeaveTheOldFileAsItWas)
{
    write("list.lst", "old\r\n");
    QFile::setPermissions(path("list.lst"), QFile::ReadOwner | QFile::WriteOwner);
    store.assign({{"new"}, Encoding::Windows1252});
    QString reason;
    EXPECT_FALSE(store.save(path("list.lst"), &reason));
    EXPECT_EQ(reason, GetParam().reason);
    // The old content proves that the new lines did not go straight into the existing file; the
    // listing below shows that the abandoned attempt was cleaned up.
    EXPECT_EQ(read("list.lst"), "old\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.lst"});
}

// A full disk has to give the same words whether write or fsync reports it. The comparison is
// exact, down to the full stop that the text for a full disk lacks and the others have.
INSTANTIATE_TEST_SUITE_P(
    Playlist, PlaylistSaveFailures,
    ::testing::Values(
        SaveFailure{"disk_full_at_write", ENOSPC, 0,
                    QStringLiteral("Kein freier Speicherplatz auf dem Gerät vorhanden")},
        SaveFailure{"disk_full_at_fsync", 0, ENOSPC,
                    QStringLiteral("Kein freier Speicherplatz auf dem Gerät vorhanden")},
        SaveFailure{"quota_at_write", EDQUOT, 0, QStringLiteral("Das Speicherkontingent ist erschöpft.")},
        SaveFailure{"io_error_at_fsync", 0, EIO, QStringLiteral("Ein- oder Ausgabefehler des Datenträgers.")},
        SaveFailure{"read_only_at_write", EROFS, 0, QStringLiteral("Der Datenträger ist schreibgeschützt.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaylistFiles, SaveWritesOnAfterShortAndInterruptedWritesAndKeepsThePermissions)
{
    write("list.lst", "old\r\n");
    QFile::setPermissions(path("list.lst"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Nine slots make 45 bytes, so at 3 bytes per call the save needs at least 15 successful
    // writes, after two interrupted ones. It has to continue from the count returned each time, or
    // bytes would be lost or doubled.
    FailingDisk::chunk = 3;
    FailingDisk::interruptions = 2;
    store.setSaveCalls({&FailingDisk::write, &FailingDisk::fsync});
    QString reason;
    // EXPECT and not ASSERT, so that a failed save still reaches the reset on the next line.
    EXPECT_TRUE(store.save(path("list.lst"), &reason)) << reason.toStdString();
    // This fixture has no destructor to reset the static; interruptions needs no reset, as it has
    // counted itself down to 0.
    FailingDisk::chunk = 0;
    EXPECT_EQ(read("list.lst"), QByteArray("...\r\n").repeated(9));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path("list.lst")).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permission and special bits. 0640 is owner
    // read and write plus group read, as set above.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.lst"});
}

// A link is saved through whether its target is there or not yet; the link itself stays a link.
class SaveThroughALink : public PlaylistFiles, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SaveThroughALink, WritesItsTargetAndKeepsTheLink)
{
    const bool targetExists = GetParam();
    if (targetExists) {
        write("target.lst", "old\r\n");
    }
    // Makes a symbolic link, which may point to a name that does not exist yet; that is the case
    // with the parameter false.
    ASSERT_TRUE(QFile::link(path("target.lst"), path("link.lst")));
    QString reason;
    EXPECT_TRUE(store.save(path("link.lst"), &reason)) << reason.toStdString();
    // A save that put a new file in place of the given name would turn the link into a regular
    // file and leave the target untouched.
    EXPECT_TRUE(QFileInfo(path("link.lst")).isSymLink());
    EXPECT_EQ(read("target.lst"), QByteArray("...\r\n").repeated(9));
}

// The parameter is a bool, so the tests are named after what it means for the target.
INSTANTIATE_TEST_SUITE_P(Targets, SaveThroughALink, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Existing" : "Missing"; });

TEST_F(PlaylistFiles, SaveOverANamedPipeIsRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.lst")).constData(), 0600), 0);
    QString reason;
    bool saved = true;
    {
        // Opening a FIFO for writing blocks in the same way until there is a reader, so saving
        // gets the same watchdog as loading.
        klangor::test::PipeWatchdog watchdog(path("pipe.lst").toStdString(), std::chrono::seconds(5));
        saved = store.save(path("pipe.lst"), &reason);
        EXPECT_FALSE(watchdog.fired()) << "saving waited on the pipe";
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(reason, QStringLiteral("Das ist eine Pipe (FIFO), keine gewöhnliche Datei."));
    EXPECT_TRUE(QFileInfo(path("pipe.lst")).exists());
    // Exists but is no regular file: the pipe was neither removed nor replaced by a newly written
    // playlist.
    EXPECT_FALSE(QFileInfo(path("pipe.lst")).isFile());
}

} // namespace
