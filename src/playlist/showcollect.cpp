/*
 * Copies a show into a fresh folder in the order jingles, playlists, show file, since each later
 * file names the earlier ones. collect goes page by page: a listed line is replaced by the path of
 * its copy, made by copyNew or found in the map of copies, and the rewritten lines are saved as
 * the page's playlist. Once both folders stand, a failure leaves through the one lambda that
 * deletes the folder with all it holds. reportText turns the returned Result into the operator's
 * message.
 */
#include "playlist/showcollect.h"

#include "playlist/showfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace showcollect {

namespace {

// Copies `from` into the new file `to` and makes sure of it on the disk; a file at `to` is never written over.
bool copyNew(const QString& from, const QString& to, const textfile::SaveCalls& calls, QString* reason)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *reason = from + QStringLiteral("\r\n") + source.errorString();
        return false;
    }
    const QByteArray name = QFile::encodeName(to);
    // O_EXCL lets the open fail if the name exists by now, a dangling link included, so a file
    // that appeared after freePath chose the name is not overwritten.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *reason = to + QStringLiteral("\r\n") + textfile::errorText(errno);
        return false;
    }
    int error = 0;
    QByteArray block;
    // read returns an empty block at the end of the file and on a failure alike, so the loop
    // cannot tell them apart; source.error() is asked afterwards.
    while (error == 0 && !(block = source.read(1024 * 1024)).isEmpty()) {
        error = textfile::writeAll(fd, block.constData(), block.size(), calls);
    }
    const bool readFailed = source.error() != QFileDevice::NoError;
    if (error == 0 && !readFailed && calls.fsync(fd) != 0) {
        error = errno;
    }
    // The descriptor is closed whatever went before. A failing close can report a write that went
    // wrong late, but it must not hide an earlier error.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // A half-written copy stays here; collect removes it with the whole folder.
    if (error != 0 || readFailed) {
        *reason = readFailed ? from + QStringLiteral("\r\n") + source.errorString()
                             : to + QStringLiteral("\r\n") + textfile::errorText(error);
        return false;
    }
    return true;
}

} // namespace

Result collect(const std::vector<Page>& pages, const QString& showPath, const textfile::SaveCalls& calls)
{
    Result result;
    result.show = showPath;
    const QFileInfo show(showPath);
    // Only the last suffix is dropped: "Gala.Abend.kshow" gives the folder "Gala.Abend", or
    // "Gala.Abend (2)" where that is taken.
    const QString folder = showfile::freePath(show.absoluteDir(), show.completeBaseName(), QString());
    if (!QDir().mkdir(folder) || !QDir().mkdir(QDir(folder).filePath(jingleFolder))) {
        result.reason = QStringLiteral("Der Ordner konnte nicht angelegt werden: ") + folder;
        // If only the inner folder failed, the outer one is still empty and goes again; rmdir
        // leaves a folder that holds anything.
        QDir().rmdir(folder);
        return result;
    }
    // The path stays in the result even when fail removes the folder later, so done tells whether
    // there is one.
    result.folder = folder;
    const QDir jingles(QDir(folder).filePath(jingleFolder));
    const auto fail = [&](const QString& reason) {
        QDir(folder).removeRecursively();
        result.reason = reason;
        return result;
    };

    std::map<QString, QString> copies; // a listed file and its copy: one copy, however often it is listed
    std::vector<showfile::Page> showPages;
    QStringList playlists;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        // The lines are changed in a copy; the caller's pages keep their original paths.
        QStringList lines = page.lines;
        for (QString& line : lines) {
            // Lines that name no file stay in place, so the other lines keep their positions.
            if (line.isEmpty() || line == PlaylistStore::emptyLine) {
                continue;
            }
            if (const auto copy = copies.find(line); copy != copies.end()) {
                line = copy->second;
                continue;
            }
            const QFileInfo file(line);
            // A folder of that name counts as missing too. The line stays as listed, and missing
            // takes it once however many pages list it.
            if (!file.isFile()) {
                if (!result.missing.contains(line)) {
                    result.missing << line;
                }
                continue;
            }
            // "Intro.v2.mp3" splits into "Intro.v2" and ".mp3", so a second one from another
            // folder becomes "Intro.v2 (2).mp3". Earlier copies are already on the disk, where
            // freePath sees them.
            const QString suffix = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
            const QString copy = showfile::freePath(jingles, file.completeBaseName(), suffix);
            QString reason;
            if (!copyNew(line, copy, calls, &reason)) {
                return fail(reason);
            }
            ++result.jingles;
            copies.emplace(line, copy);
            line = copy;
        }
        const QString name = page.playlistFile.isEmpty() ? page.name : QFileInfo(page.playlistFile).completeBaseName();
        // The page number counts from 1 and serves only where the name gives no usable file name.
        const QString playlist = showfile::newPlaylistFile(QDir(folder), name, int(i) + 1, playlists);
        QString reason;
        if (!textfile::write(playlist, PlaylistStore::encode(lines, page.encoding), calls, &reason)) {
            return fail(playlist + QStringLiteral("\r\n") + reason);
        }
        playlists << playlist;
        showPages.push_back(showfile::Page{page.name, playlist});
    }
    result.playlists = int(playlists.size());
    // The playlists lie in this same folder, so the show file lists them by relative paths and the
    // folder can be moved.
    const QString showFile = QDir(folder).filePath(show.fileName());
    QString reason;
    if (!showfile::write(showFile, showPages, calls, &reason)) {
        return fail(showFile + QStringLiteral("\r\n") + reason);
    }
    result.done = true;
    return result;
}

QString reportText(const Result& result)
{
    if (!result.done) {
        return QStringLiteral("Die Show konnte nicht gesammelt werden:\r\n") + result.show + QStringLiteral("\r\n")
            + result.reason;
    }
    const auto counted = [](int count, const QString& one, const QString& many) {
        return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
    };
    // The three values go in with one arg call, so a "%2" within the folder's name is not taken
    // for a placeholder.
    QString text = QStringLiteral("Die Show wurde gesammelt in:\r\n%1\r\n%2, %3.")
                       .arg(result.folder, counted(result.jingles, QStringLiteral("Jingle"), QStringLiteral("Jingles")),
                            counted(result.playlists, QStringLiteral("Playliste"), QStringLiteral("Playlisten")));
    if (!result.missing.isEmpty()) {
        text += QStringLiteral("\r\nNicht gefunden und nicht mitgenommen:\r\n")
            + result.missing.join(QStringLiteral("\r\n"));
    }
    return text;
}

} // namespace showcollect
