/*
 * Reads title, artist, composer and ISRC from MP3 and WAV files and keeps them by path. readTags
 * asks a file's tag formats in order of preference, and each fillFrom writes only fields still
 * empty, so the order of the calls decides which format wins. TagCache runs readTags on a single
 * background thread and shares the results through a hash guarded by a mutex.
 */
#include "asrun/tags.h"

#include "playlist/filekind.h"

#include <QFile>
#include <QMutexLocker>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

namespace asrun {

namespace {

QString text(const TagLib::String& value)
{
    // Both sides use UTF-8. A value of blanks alone becomes empty, so the next tag format can
    // still fill the field.
    return QString::fromStdString(value.to8Bit(true)).trimmed();
}

QString first(const TagLib::PropertyMap& properties, const char* key)
{
    const auto found = properties.find(key);
    // Of several values under one key, only the first is taken.
    return found == properties.end() || found->second.isEmpty() ? QString() : text(found->second.front());
}

void fillFrom(FileTags& tags, const TagLib::PropertyMap& properties)
{
    for (auto [field, key] : {std::pair{&tags.title, "TITLE"}, std::pair{&tags.artist, "ARTIST"},
                              std::pair{&tags.composer, "COMPOSER"}, std::pair{&tags.isrc, "ISRC"}}) {
        if (field->isEmpty()) {
            *field = first(properties, key);
        }
    }
}

void fillFrom(FileTags& tags, const TagLib::RIFF::Info::Tag& info)
{
    if (tags.title.isEmpty()) {
        tags.title = text(info.title());
    }
    if (tags.artist.isEmpty()) {
        tags.artist = text(info.artist());
    }
    // INFO has no field of its own for the composer; IMUS ("music by") is what tag editors write there.
    if (tags.composer.isEmpty()) {
        tags.composer = text(info.fieldText("IMUS"));
    }
}

} // namespace

FileTags readTags(const QString& path)
{
    FileTags tags;
    // Kept in a variable because the TagLib constructors below take a pointer into its bytes.
    const QByteArray name = QFile::encodeName(path);
    const FileKind kind = fileKindOf(path);
    // The audio properties are not read: the engine measures the length, and reading them costs a scan of the file.
    if (kind == FileKind::Mp3) {
        TagLib::MPEG::File file(name.constData(), false);
        if (file.isValid() && file.hasID3v2Tag()) {
            fillFrom(tags, file.ID3v2Tag()->properties());
        }
        if (file.isValid() && file.hasID3v1Tag()) {
            // ID3v1 has no place for a composer or an ISRC, so it can add only title and artist.
            fillFrom(tags, file.ID3v1Tag()->properties());
        }
    } else if (kind == FileKind::Wav) {
        TagLib::RIFF::WAV::File file(name.constData(), false);
        if (file.isValid() && file.hasID3v2Tag()) {
            fillFrom(tags, file.ID3v2Tag()->properties());
        }
        if (file.isValid() && file.hasInfoTag()) {
            fillFrom(tags, *file.InfoTag());
        }
    }
    return tags;
}

TagCache::TagCache()
{
    // With one thread the reads finish in the order they were asked for, so a file loaded twice
    // ends up with the tags of the later read.
    m_readers.setMaxThreadCount(1);
}

TagCache::~TagCache()
{
    // The jobs use `this`, the mutex and the hash, which must outlive the last of them.
    m_readers.waitForDone();
}

void TagCache::fileLoaded(const QString& path)
{
    m_readers.start([this, path] {
        // Read before the lock is taken, so a slow medium does not hold up tags() for other files.
        const FileTags read = readTags(path);
        const QMutexLocker lock(&m_mutex);
        m_tags.insert(path, read);
    });
}

FileTags TagCache::tags(const QString& path)
{
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_tags.constFind(path);
        if (found != m_tags.constEnd()) {
            return *found;
        }
    }
    // The lock is already released here. The result is returned without being stored; only
    // fileLoaded fills the hash.
    return readTags(path);
}

void TagCache::waitForReads()
{
    m_readers.waitForDone();
}

} // namespace asrun
