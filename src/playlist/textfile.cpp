#include "playlist/textfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textfile {

namespace {

const QString loopText = QStringLiteral("Das ist eine Schleife symbolischer Links, keine Datei.");

// Why a path that is not a regular file cannot be read as a text file of the program's own.
QString notAFileText(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return QStringLiteral("Das ist ein Ordner, keine Datei.");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("Das ist eine Pipe (FIFO), keine gewöhnliche Datei.");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("Das ist ein Socket, keine gewöhnliche Datei.");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("Das ist ein Gerät, keine gewöhnliche Datei.");
    }
    return QStringLiteral("Das ist keine gewöhnliche Datei.");
}

// The rename that put a saved playlist in place is itself on the disk only once its folder is. The new text is
// already there for every reader, so a folder that cannot be synced is no reason to call the save failed.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString errorText(int error)
{
    // Qt has texts of its own for a few (a full disk, a missing permission among them) and German translations of
    // those, but does not look them up itself; the C library's texts are in the language of the locale, which a
    // system set up in English leaves English. A medium that refuses writes is German here whatever the locale.
    switch (error) {
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case EDQUOT:
        return QStringLiteral("Das Speicherkontingent ist erschöpft.");
    case EIO:
        return QStringLiteral("Ein- oder Ausgabefehler des Datenträgers.");
    case ENOTCONN:
        return QStringLiteral("Der Datenträger ist nicht mehr verbunden.");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfads ist kein Ordner.");
    default:
        return QCoreApplication::translate("QIODevice", qt_error_string(error).toUtf8().constData());
    }
}

int writeAll(int fd, const char* data, qsizetype size, const SaveCalls& calls)
{
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = calls.write(fd, data + done, std::size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n == 0 || errno != EINTR) {
            return n == 0 ? EIO : errno;
        }
    }
    return 0;
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.append(text.mid(start).toString());
    }
    return lines;
}

bool read(const QString& path, qint64 maxSize, QByteArray* bytes, QString* reason)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(name.constData(), &st) != 0) {
        // Links that lead round in a circle name no file, though their names are there: said as what it is.
        *reason = errno == ELOOP ? loopText : QStringLiteral("Die Datei gibt es nicht.");
        return false;
    }
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer, and with it the window.
    // What was opened is judged by the descriptor, so a path swapped after the check changes nothing.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            *reason = loopText;
        } else if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            *reason = notAFileText(st.st_mode); // a socket, which cannot be opened at all
        } else {
            *reason = error == EACCES ? QStringLiteral("Keine Leseberechtigung.") : errorText(error);
        }
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        *reason = errorText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = notAFileText(st.st_mode);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Read one byte more than allowed, so an oversized file is recognised without reading all of it.
    *bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

bool write(const QString& path, const QByteArray& bytes, const SaveCalls& calls, QString* reason)
{
    // A link is followed: its target gets the new text, as an editor would write it, and a link whose target is
    // missing creates it.
    const QFileInfo info(path);
    const QString target = !info.isSymLink() ? path : info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    const QByteArray name = QFile::encodeName(target);
    struct stat existing
    {
    };
    const bool exists = ::stat(name.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        *reason = notAFileText(existing.st_mode);
        return false;
    }
    // The new text goes into a file of its own beside the old one and takes its place only once it is wholly on
    // the disk. (QSaveFile is not used: in Qt 6.4 a write that fails only when its buffer is flushed, as on a
    // full disk, still commits, and replaces the old file with an empty one.)
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = name + ".klangor-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        *reason = errno == EACCES ? QStringLiteral("Keine Schreibberechtigung im Ordner.") : errorText(errno);
        return false;
    }
    int error = exists && ::fchmod(fd, existing.st_mode & 07777) != 0 ? errno : 0;
    if (error == 0) {
        error = writeAll(fd, bytes.constData(), bytes.size(), calls);
    }
    if (error == 0 && calls.fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), name.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        *reason = errorText(error);
        return false;
    }
    syncFolderOf(target);
    return true;
}

} // namespace textfile
