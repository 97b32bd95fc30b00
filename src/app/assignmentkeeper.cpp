#include "app/assignmentkeeper.h"

#include "console/jingleconsole.h"
#include "playlist/playliststore.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>

AssignmentKeeper::AssignmentKeeper(JingleConsole& console, RecoveryStore& store, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_store(store)
{
    // The first page's playlist: the page shown at start.
    const QAbstractItemModel* lines = console.playlistModel();
    connect(lines, &QAbstractItemModel::dataChanged, this, &AssignmentKeeper::keep);
    connect(lines, &QAbstractItemModel::modelReset, this, &AssignmentKeeper::keep);
    connect(lines, &QAbstractItemModel::rowsInserted, this, &AssignmentKeeper::keep);
}

void AssignmentKeeper::keep()
{
    m_store.save(assignment());
}

recovery::Assignment AssignmentKeeper::assignment() const
{
    recovery::Page page{QStringLiteral("Seite 1"), {}};
    const QStringList& lines = m_console.playlist(1).lines();
    for (int n = 0; n < recovery::slotsPerPage; ++n) {
        const QString line = n < lines.size() ? lines[n] : QString();
        page.paths << (line == PlaylistStore::emptyLine ? QString() : line);
    }
    return {{page}, 0};
}

bool AssignmentKeeper::restore(const recovery::Assignment& assignment, QString* message)
{
    QStringList lines;
    for (const QString& path : assignment.pages.value(assignment.shownPage).paths) {
        lines << (path.isEmpty() ? PlaylistStore::emptyLine : path);
    }
    // Through a playlist file beside the kept assignment: the slots fill in, and missing files are reported, exactly
    // as with a playlist the operator loads. The file stays (the console reads it in the background), written anew at
    // the next restore.
    const QString path = QFileInfo(m_store.path()).path() + QStringLiteral("/wiederhergestellt.lst");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(PlaylistStore::encode(lines, PlaylistStore::Encoding::Utf8)) < 0
        || !file.flush()) {
        *message = file.errorString();
        return false;
    }
    file.close();
    return m_console.loadPlaylist(path, message);
}
