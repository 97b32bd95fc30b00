#include "app/assignmentkeeper.h"

#include "console/jingleconsole.h"
#include "playlist/playliststore.h"
#include "playlist/showfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
        recovery::Page page{m_console.pageName(p), {}};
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
    // Through playlist files: the slots fill in, and missing files are reported, exactly as with a show the operator
    // opens. The files stay (the console reads them in the background).
    const QString stateFolder = QFileInfo(m_store.path()).path();
    QDir().mkpath(stateFolder);
    QTemporaryDir folder(stateFolder + QStringLiteral("/wiederhergestellt-XXXXXX"));
    if (!folder.isValid()) {
        *message = folder.errorString();
        return false;
    }
    folder.setAutoRemove(false);
    std::vector<showfile::Page> pages;
    for (const recovery::Page& page : assignment.pages) {
        QStringList lines;
        for (const QString& path : page.paths) {
            lines << (path.isEmpty() ? PlaylistStore::emptyLine : path);
        }
        const QString path = folder.filePath(QStringLiteral("Seite %1.lst").arg(pages.size() + 1));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(PlaylistStore::encode(lines, PlaylistStore::Encoding::Utf8)) < 0 || !file.flush()) {
            *message = file.errorString();
            return false;
        }
        pages.push_back(showfile::Page{page.name, path});
    }
    m_console.openShow(pages);
    m_console.showPage(assignment.shownPage + 1);
    return true;
}
