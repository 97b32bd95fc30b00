#include "app/assignmentkeeper.h"

#include "console/jingleconsole.h"
#include "playlist/playliststore.h"
#include "playlist/showfile.h"
#include "playlist/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// The folders of the playlist files restores went through are named so, and are the only ones they remove.
const QString restoredFolderPrefix = QStringLiteral("wiederhergestellt-");

QString folderOf(const QString& file)
{
    return file.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(file).absolutePath());
}

// A new folder after `pattern` (see QTemporaryDir), kept: its path, or empty with `reason`.
QString newFolder(const QString& pattern, QString* reason)
{
    QTemporaryDir folder(pattern);
    if (!folder.isValid()) {
        *reason = folder.errorString();
        return {};
    }
    folder.setAutoRemove(false);
    return QDir::cleanPath(QFileInfo(folder.path()).absoluteFilePath());
}

// Every restore leaves a folder; only those `named` stay. A link is never followed.
void removeRestoredFoldersBut(const QString& stateFolder, const QStringList& named)
{
    const QDir state(stateFolder);
    const QStringList folders = state.entryList({restoredFolderPrefix + u'*'},
                                                QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& name : folders) {
        const QString folder = QDir::cleanPath(state.absoluteFilePath(name));
        if (!named.contains(folder)) {
            QDir(folder).removeRecursively();
        }
    }
}

// Where restores put their playlist files: in `stateFolder`, or in the temporary folder when that one cannot be
// written, each in a folder whose path starts so.
QStringList restoredFolderStarts(const QString& stateFolder)
{
    return {stateFolder + u'/' + restoredFolderPrefix,
            QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/klangor-") + restoredFolderPrefix};
}

} // namespace

AssignmentKeeper::AssignmentKeeper(JingleConsole& console, RecoveryStore& store, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_store(store)
{
    connect(&console, &JingleConsole::pagesChanged, this, [this] {
        followPlaylists();
        keep();
    });
    connect(&console, &JingleConsole::pageShown, this, &AssignmentKeeper::keep);
    followPlaylists();
    // A later restore removes them: a show saved meanwhile keeps its playlists beside it.
    console.setPassingPlaylistFolders(restoredFolderStarts(stateFolder()));
}

QString AssignmentKeeper::stateFolder() const
{
    return QDir::cleanPath(QFileInfo(QFileInfo(m_store.path()).path()).absoluteFilePath());
}

void AssignmentKeeper::followPlaylists()
{
    for (const QMetaObject::Connection& c : std::as_const(m_playlistConnections)) {
        disconnect(c);
    }
    m_playlistConnections.clear();
    for (int page = 1; page <= m_console.pageCount(); ++page) {
        const PlaylistStore* lines = &m_console.playlist(page);
        m_playlistConnections << connect(lines, &QAbstractItemModel::dataChanged, this, &AssignmentKeeper::keep)
                              << connect(lines, &QAbstractItemModel::modelReset, this, &AssignmentKeeper::keep)
                              << connect(lines, &QAbstractItemModel::rowsInserted, this, &AssignmentKeeper::keep);
    }
}

void AssignmentKeeper::keep()
{
    m_store.save(assignment());
}

recovery::Assignment AssignmentKeeper::assignment() const
{
    recovery::Assignment kept{{}, m_console.shownPage() - 1};
    for (int p = 1; p <= m_console.pageCount(); ++p) {
        recovery::Page page{m_console.pageName(p), {}, m_console.pagePlaylistFile(p)};
        const QStringList& lines = m_console.playlist(p).lines();
        for (int n = 0; n < recovery::slotsPerPage; ++n) {
            const QString line = n < lines.size() ? lines[n] : QString();
            page.paths << (line == PlaylistStore::emptyLine ? QString() : line);
        }
        kept.pages << page;
    }
    return kept;
}

bool AssignmentKeeper::restore(const recovery::Assignment& assignment, QString* message)
{
    // The folders whose playlist files the pages name now or named when the assignment was kept: a show saved since
    // may name them too.
    QStringList named;
    for (const recovery::Page& page : assignment.pages) {
        named << folderOf(page.playlist);
    }
    for (int p = 1; p <= m_console.pageCount(); ++p) {
        named << folderOf(m_console.pagePlaylistFile(p));
    }
    // Through playlist files: the slots fill in, and missing files are reported, exactly as with a show the operator
    // opens. The files stay (the console reads them in the background). A state folder that cannot be written (a
    // medium mounted read-only) still gives its assignment back: the files go to the temporary folder then.
    const QString stateFolder = this->stateFolder();
    QDir().mkpath(stateFolder);
    QString reason;
    QString folder;
    for (const QString& start : restoredFolderStarts(stateFolder)) {
        if (folder.isEmpty()) {
            folder = newFolder(start + QStringLiteral("XXXXXX"), &reason);
        }
    }
    const auto fail = [message](const QString& file, const QString& why) {
        *message
            = QStringLiteral("Die letzte Belegung kann nicht wiederhergestellt werden:\r\n%1\r\n%2").arg(file, why);
        return false;
    };
    if (folder.isEmpty()) {
        return fail(stateFolder, reason);
    }
    std::vector<showfile::Page> pages;
    for (const recovery::Page& page : assignment.pages) {
        QStringList lines;
        for (const QString& path : page.paths) {
            lines << (path.isEmpty() ? PlaylistStore::emptyLine : path);
        }
        const QString path = folder + QStringLiteral("/Seite %1.lst").arg(pages.size() + 1);
        if (!textfile::write(path, PlaylistStore::encode(lines, PlaylistStore::Encoding::Utf8), {::write, ::fsync},
                             &reason)) {
            return fail(path, reason);
        }
        pages.push_back(showfile::Page{page.name, path});
    }
    named << folder;
    removeRestoredFoldersBut(stateFolder, named);
    m_console.openShow(pages);
    m_console.showPage(assignment.shownPage + 1);
    return true;
}
