// What a file is taken for by its name's suffix (in any case, as files come from Windows too): the one answer every
// door that is handed a file by name gives, a drop on the window, the command line, a second start, the tag reader.
#pragma once

#include <QString>

enum class FileKind { Wav, Mp3, Playlist, Show, Other };

FileKind fileKindOf(const QString& path);

inline bool isSoundFile(FileKind kind)
{
    return kind == FileKind::Wav || kind == FileKind::Mp3;
}
