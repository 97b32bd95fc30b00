// The show back after a crash: the console's assignment goes into the recovery store on every change (a slot chosen, a
// playlist loaded), and the assignment of a run that did not end normally is loaded back as a playlist would be, its
// missing files reported as a playlist's are.
#pragma once

#include "asrun/recoverystore.h"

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

    // The console's assignment now: its slots' files as the playlist store holds them, on one page (there are no
    // other pages yet).
    recovery::Assignment assignment() const;
    // Loads the shown page of `assignment` into the slots. A playlist file that cannot be written or read changes
    // nothing: false, and `message` says why.
    bool restore(const recovery::Assignment& assignment, QString* message);

private:
    JingleConsole& m_console;
    RecoveryStore& m_store;
};
