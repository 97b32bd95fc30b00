// The show back after a crash: the console's assignment (every page's name and slots' files, and the page shown) goes
// into the recovery store on every change (a slot chosen, a playlist loaded, a page added, removed, renamed or
// shown), and the assignment of a run that did not end normally is loaded back page by page as a show's playlists
// would be, its missing files reported as a playlist's are.
#pragma once

#include "asrun/recoverystore.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

class JingleConsole;

class AssignmentKeeper : public QObject
{
    Q_OBJECT

public:
    // What the operator is told, without a box to close, when the assignment came back.
    static inline const QString restoredNote = QStringLiteral("Die letzte Belegung wurde wiederhergestellt.");

    // Keeps every change from now on; the assignment as it is now is kept by `keep`.
    AssignmentKeeper(JingleConsole& console, RecoveryStore& store, QObject* parent = nullptr);
    void keep();

    // The console's assignment now: every page's name and its slots' files as its playlist holds them, and the page
    // shown.
    recovery::Assignment assignment() const;
    // Loads every page of `assignment` into the console's pages (which it replaces) and shows the page that was
    // shown. Each page goes through a playlist file of its own in a new folder beside the kept assignment (in the
    // temporary folder when that one cannot be written). The folders of earlier restores go, but for those the pages
    // or `assignment` name; a show saved after a restore never names them (the console is told they pass). A
    // playlist file that cannot be written changes nothing: false, and `message` says why.
    bool restore(const recovery::Assignment& assignment, QString* message);

private:
    // Follows the playlists of the pages there are now.
    void followPlaylists();
    // The folder of the kept assignment, where restores put their folders.
    QString stateFolder() const;

    JingleConsole& m_console;
    RecoveryStore& m_store;
    QList<QMetaObject::Connection> m_playlistConnections;
};
