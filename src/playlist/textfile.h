// The small text files of the program's own (playlists, shows, the as-run log's journal): read whole from a path that
// may be anything (a folder, a pipe, a socket, a file too large) with a reason for the operator when it cannot be,
// written so that the old file stays as it was until the new text is wholly on the disk, and split into lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <unistd.h>

namespace textfile {

// The system calls with which a file is written and made sure of on the disk. Tests put in calls that fail as on a
// full disk, which cannot be had without mounting one.
struct SaveCalls
{
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
};

// Reads up to `maxSize` + 1 bytes of the regular file at `path` into `bytes`: more than `maxSize` tells a file that
// is too large. On failure `reason` (German, for the operator) says why.
bool read(const QString& path, qint64 maxSize, QByteArray* bytes, QString* reason);
// Writes `bytes` to `path`. The file is replaced only once the new text is completely on disk: a failure leaves the
// old file as it was, and `reason` (German, for the operator) says why; for a failure of the system (a full disk,
// say) that is the system's message, in German where Qt's translation has it. A link is followed.
bool write(const QString& path, const QByteArray& bytes, const SaveCalls& calls, QString* reason);
// Writes all of `data` to `fd`, going on after an interruption: 0, or the errno value of the failure.
int writeAll(int fd, const char* data, qsizetype size, const SaveCalls& calls);
// The system's message for an errno value, in German (the operator's language) for the failures of writing a file.
QString errorText(int error);
// Lines end at CR LF, CR or LF; a last line without an end counts, an end at the very end starts none.
QStringList splitLines(QStringView text);

} // namespace textfile
