// What a sound file's tags say about its work, as the collecting society asks for it: ID3v2 and ID3v1 in MP3, the
// ID3 chunk and RIFF INFO in WAV (TagLib reads them). A file without tags, or with tags that cannot be read, has
// none of these; that never stops the file from playing.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>

namespace asrun {

struct FileTags
{
    QString title;
    QString artist;
    QString composer;
    QString isrc;

    bool operator==(const FileTags&) const = default;
};

// Reads the tags of the file at `path`: ID3v2 first, then ID3v1 or RIFF INFO for what ID3v2 leaves empty.
FileTags readTags(const QString& path);

// The tags of the files loaded in this run, read in the background as the files are loaded, so the window's thread
// never waits on a medium and a play's row has them at hand.
class TagCache
{
public:
    TagCache();
    ~TagCache();

    // Reads the file's tags in the background (again when the file is loaded again: its tags may have been edited).
    void fileLoaded(const QString& path);
    // The tags of `path`: read now when no background read has brought them yet (never called on the window's
    // thread).
    FileTags tags(const QString& path);
    // For tests: waits until the background reads are done.
    void waitForReads();

private:
    QMutex m_mutex;
    QHash<QString, FileTags> m_tags;
    QThreadPool m_readers;
};

} // namespace asrun
