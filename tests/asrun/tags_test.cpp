// The tags of real files: MP3 with ID3v2, ID3v1, both or none, WAV with RIFF INFO or an ID3 chunk, damaged tags and a
// 10 MB cover. A file's tags never keep it from loading and playing to its end.
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "asrun/tags.h"
#include "console/consolefixture.h"
#include "support/testsounds.h"

#include <QFile>
#include <QtEndian>
#include <functional>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

namespace {

using asrun::FileTags;

TagLib::PropertyMap properties(const FileTags& tags)
{
    TagLib::PropertyMap map;
    // The names are TagLib's property keys, which it maps to the frames of the tag being written.
    // An empty field is left out, so the file gets no entry for it.
    for (auto [key, value] : {std::pair{"TITLE", tags.title}, std::pair{"ARTIST", tags.artist},
                              std::pair{"COMPOSER", tags.composer}, std::pair{"ISRC", tags.isrc}}) {
        if (!value.isEmpty()) {
            // The encoding has to be named: TagLib takes a plain std::string for Latin-1, and the
            // umlauts of the test's names would be garbled.
            map.insert(key, TagLib::StringList(TagLib::String(value.toStdString(), TagLib::String::UTF8)));
        }
    }
    return map;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An ID3v2.3 tag of the given frames, as a tag editor writes it, its size in the header's seven-bit bytes.
QByteArray id3v2(const QByteArray& frames)
{
    const auto size = quint32(frames.size());
    // The length is given because the zero bytes would otherwise end the text early. These six
    // bytes are the mark, the version and the flags; the four size bytes complete the header of
    // ten.
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) {
        // Seven bits go into each byte, the highest first, so the top bit stays clear. The 4096
        // bytes of noise below give 00 00 20 00, as 4096 >> 7 is 32.
        tag += char((size >> shift) & 0x7F);
    }
    return tag + frames;
}

QByteArray textFrame(const char* id, const QByteArray& text, quint32 declaredSize = 0)
{
    const QByteArray data = QByteArray(1, '\x03') + text; // UTF-8
    QByteArray size(4, '\0');
    // A frame's size in ID3v2.3 is a plain big-endian number, unlike the tag's. It counts the
    // encoding byte and the text: "Anpfiff" gives 8. A `declaredSize` other than 0 is written
    // instead of the true size, which is how a test makes a damaged frame.
    qToBigEndian(declaredSize ? declaredSize : quint32(data.size()), size.data());
    return QByteArray(id) + size + QByteArray(2, '\0') + data;
}

class TagsTest : public ConsoleFixture
{
protected:
    QString mp3(const QString& name)
    {
        const QString path = dir.filePath(name);
        testsupport::writeSineMp3(path, 2.0, true);
        return path;
    }
};

TEST_F(TagsTest, ReadsWhatTheFilesTagsSay)
{
    const FileTags full{QStringLiteral("Tor! – Grüße, \"live\""), QStringLiteral("Blaskapelle Süd"),
                        QStringLiteral("Jürgen Öztürk"), QStringLiteral("DEA123456789")};
    // `write` makes the file when the loop reaches its case and returns the path. The lambdas hold
    // `full` by reference, which works because they run inside this test.
    struct Case
    {
        const char* name;
        std::function<QString()> write;
        FileTags expected;
    };
    const Case cases[] = {
        {"mp3 without tags", [this] { return mp3(QStringLiteral("ohne.mp3")); }, {}},
        {"mp3 with ID3v2",
         [this, &full] {
             const QString path = mp3(QStringLiteral("v2.mp3"));
             // The TagLib object lives until the lambda returns, so the file is saved and closed
             // before readTags and the console open it.
             TagLib::MPEG::File file(QFile::encodeName(path).constData());
             file.ID3v2Tag(true)->setProperties(properties(full));
             file.save(TagLib::MPEG::File::ID3v2);
             return path;
         },
         full},
        {"mp3 with ID3v1 only",
         [this] {
             const QString path = mp3(QStringLiteral("v1.mp3"));
             TagLib::MPEG::File file(QFile::encodeName(path).constData());
             file.ID3v1Tag(true)->setTitle("Einlauf");
             file.ID3v1Tag()->setArtist("Fanfarenzug");
             file.save(TagLib::MPEG::File::ID3v1);
             return path;
         },
         {QStringLiteral("Einlauf"), QStringLiteral("Fanfarenzug"), {}, {}}},
        {"mp3 with both: ID3v2 first, ID3v1 for the rest",
         [this] {
             const QString path = mp3(QStringLiteral("beide.mp3"));
             TagLib::MPEG::File file(QFile::encodeName(path).constData());
             // The two titles differ, so the result shows which tag won: the ID3v2 title must come
             // out, and not the shorter one.
             file.ID3v2Tag(true)->setTitle(TagLib::String("Halbzeit ÄÖÜ", TagLib::String::UTF8));
             file.ID3v1Tag(true)->setTitle("Halbzeit kurz");
             file.ID3v1Tag()->setArtist("Trommler");
             file.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2);
             return path;
         },
         {QStringLiteral("Halbzeit ÄÖÜ"), QStringLiteral("Trommler"), {}, {}}},
        {"wav without tags", [this] { return writeWav(QStringLiteral("ohne.wav"), 2.0); }, {}},
        {"wav with RIFF INFO",
         [this] {
             const QString path = writeWav(QStringLiteral("info.wav"), 2.0);
             TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
             file.InfoTag()->setTitle(TagLib::String("Siegerehrung", TagLib::String::UTF8));
             file.InfoTag()->setArtist("Orchester");
             // IMUS is the INFO field that has to arrive as the composer. No ISRC is set here, and
             // the field is expected to be empty.
             file.InfoTag()->setFieldText("IMUS", TagLib::String("Händel", TagLib::String::UTF8));
             file.save(TagLib::RIFF::WAV::File::Info);
             return path;
         },
         {QStringLiteral("Siegerehrung"), QStringLiteral("Orchester"), QStringLiteral("Händel"), {}}},
        {"wav with an ID3 chunk",
         [this, &full] {
             const QString path = writeWav(QStringLiteral("id3.wav"), 2.0);
             TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
             file.ID3v2Tag()->setProperties(properties(full));
             file.save(TagLib::RIFF::WAV::File::ID3v2);
             return path;
         },
         full},
        {"damaged ID3v2: a frame larger than its tag",
         [this] {
             const QString path = mp3(QStringLiteral("kaputt1.mp3"));
             // The second frame claims 0x0FFFFFFF bytes but holds 8, while the tag's own size of
             // 36 is right. Reading must stop at that frame, keep the title before it and leave
             // the artist empty, without reserving or reading what the frame claims.
             writeAll(path,
                      id3v2(textFrame("TIT2", "Anpfiff") + textFrame("TPE1", "niemand", 0x0FFFFFFF)) + readAll(path));
             return path;
         },
         {QStringLiteral("Anpfiff"), {}, {}, {}}},
        {"damaged ID3v2: noise where the frames should be",
         [this] {
             const QString path = mp3(QStringLiteral("kaputt2.mp3"));
             QByteArray noise(4096, '\0');
             for (int i = 0; i < noise.size(); ++i) {
                 // A formula rather than random numbers, so each run gets the same bytes: 13, then
                 // 151, and so on up to 250. The header in front is valid, so the noise is really
                 // taken for frames.
                 noise[i] = char((i * 7919 + 13) % 251);
             }
             writeAll(path, id3v2(noise) + readAll(path));
             return path;
         },
         {}},
        {"damaged ID3v1: cut short",
         [this] {
             const QString path = mp3(QStringLiteral("kaputt3.mp3"));
             // An ID3v1 tag is the last 128 bytes of a file and begins with TAG. Here the mark is
             // just 7 bytes from the end, so nothing may be read as a title.
             writeAll(path, readAll(path) + "TAGHalb");
             return path;
         },
         {}},
        {"a 10 MB cover",
         [this] {
             const QString path = mp3(QStringLiteral("cover.mp3"));
             TagLib::MPEG::File file(QFile::encodeName(path).constData());
             auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
             cover->setMimeType("image/jpeg");
             cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
             cover->setPicture(TagLib::ByteVector(10 * 1024 * 1024, '\x5A'));
             // The tag takes ownership of the frame and deletes it, so it must be neither deleted
             // here nor put on the stack.
             file.ID3v2Tag(true)->addFrame(cover);
             file.ID3v2Tag()->setTitle("Mit Bild");
             file.save(TagLib::MPEG::File::ID3v2);
             return path;
         },
         {QStringLiteral("Mit Bild"), {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.write();
        const FileTags read = asrun::readTags(path);
        EXPECT_EQ(read.title, c.expected.title);
        EXPECT_EQ(read.artist, c.expected.artist);
        EXPECT_EQ(read.composer, c.expected.composer);
        EXPECT_EQ(read.isrc, c.expected.isrc);

        // The tags are no business of the file's sound: it loads, plays and ends as any other.
        console.slot_laden(1, path);
        ASSERT_NE(stream(1), 0u);
        // Every case writes two seconds of sound. A tag taken for audio, such as the 10 MB cover,
        // would show up in this length.
        EXPECT_EQ(console.slot(1).total, 2);
        clockMs += 1000;
        ASSERT_TRUE(console.pressPlay(1));
        // One second in, the two-second file must still be playing; after another 1.5 seconds it
        // is past its end and must have stopped by itself.
        play(1.0);
        EXPECT_TRUE(console.isPlaying(1));
        play(1.5);
        EXPECT_FALSE(console.isPlaying(1));
    }
}

TEST_F(TagsTest, TheCacheReadsAtLoadAndAgainWhenTheFileIsLoadedAgain)
{
    const QString path = mp3(QStringLiteral("neu.mp3"));
    asrun::TagCache cache;
    cache.fileLoaded(path);
    cache.waitForReads();
    EXPECT_EQ(cache.tags(path), FileTags{});
    {
        // The block closes the TagLib file before the cache reads it again.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        file.ID3v2Tag(true)->setTitle("Nachgetragen");
        file.save(TagLib::MPEG::File::ID3v2);
    }
    // The new title is already on the disk, but tags() answers from what was read at the load. It
    // takes another fileLoaded, and the wait for its read, to see the change.
    EXPECT_EQ(cache.tags(path).title, QString()) << "the tags as read at the load";
    cache.fileLoaded(path);
    cache.waitForReads();
    EXPECT_EQ(cache.tags(path).title, QStringLiteral("Nachgetragen"));
    // A file never loaded is read when asked for.
    EXPECT_EQ(cache.tags(dir.filePath(QStringLiteral("fehlt.mp3"))), FileTags{});
}

TEST_F(TagsTest, APlaysRowCarriesItsFilesTags)
{
    const QString path = mp3(QStringLiteral("getaggt.mp3"));
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        file.ID3v2Tag(true)->setProperties(
            properties({QStringLiteral("Walzer; \"Nr. 2\""), QStringLiteral("Kapelle"),
                        QStringLiteral("Schostakowitsch"), QStringLiteral("RUA011234567")}));
        file.save(TagLib::MPEG::File::ID3v2);
    }
    AsRunLog log(dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json")));
    const QDateTime at(QDate(2026, 5, 16), QTime(20, 0));
    // The clock stands still, so the play starts and ends at the same moment and its row goes into
    // the day file of 16 May, which is read below.
    log.setClock([at] { return at; });
    // The load is reported before the play, as the log takes a file's tags from there.
    log.fileLoaded(path);
    log.playStarted(1, 3, path, 2, QStringLiteral("Saal"));
    log.playEnded(1, 3, asrun::EndReason::End);
    log.waitForWrites();
    const QList<QStringList> rows = csv::parse(readAll(log.dayFile(at.date())));
    ASSERT_EQ(rows.size(), 2);
    // Title, artist, composer and ISRC stand side by side from TitleColumn on, so four columns are
    // cut out of the row. Row 0 is the header.
    EXPECT_EQ(rows[1].mid(asrun::TitleColumn, 4),
              (QStringList{QStringLiteral("Walzer; \"Nr. 2\""), QStringLiteral("Kapelle"),
                           QStringLiteral("Schostakowitsch"), QStringLiteral("RUA011234567")}));
}

} // namespace
