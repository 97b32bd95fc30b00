/*
 * Classifies a path by its name alone, without opening the file; only the part after the last dot
 * counts, so "a.wav.mp3" is Mp3.
 */
#include "playlist/filekind.h"

#include "playlist/showfile.h"

#include <QFileInfo>

FileKind fileKindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"wav") {
        return FileKind::Wav;
    }
    if (suffix == u"mp3") {
        return FileKind::Mp3;
    }
    if (suffix == u"lst") {
        return FileKind::Playlist;
    }
    if (suffix == showfile::suffix) {
        return FileKind::Show;
    }
    return FileKind::Other;
}
