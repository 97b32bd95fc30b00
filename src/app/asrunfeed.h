// What the console tells, turned into the as-run log's plays: a start in the hall starts a play, the slot's stop
// routine or end ends it. The console does not say how a play ended; the feed tells what it can from what the console
// shows as the slot stops (the stream's position, a fade under way) and from the report that follows in the same turn
// (a read error, a lost output). A second Esc and "Alle stoppen" look like a stop by hand (or a fade, when the first
// Esc had faded the slot). A start the engine refused (no output) sounded nowhere: it leaves no row.
#pragma once

#include "asrun/asrunlog.h"

#include <QMap>
#include <QObject>
#include <array>

class JingleConsole;

class AsRunFeed : public QObject
{
    Q_OBJECT

public:
    // Pages do not exist yet: every slot is on page 1.
    static constexpr int page = 1;

    AsRunFeed(JingleConsole& console, AsRunLog& log, QObject* parent = nullptr);

private:
    // The hall output's name as the rows give it.
    QString hallOutputName() const;
    void stopped(int n);
    void reported(const QString& text);
    void endPending();

    JingleConsole& m_console;
    AsRunLog& m_log;
    std::array<bool, 10> m_fading{}; // slot n was fading when it last changed
    int m_failedStart = 0; // the slot whose start the engine refused, until its stop routine runs
    QMap<int, asrun::EndReason> m_ending; // slots stopped in this turn, ended at its close
    QMap<int, asrun::EndReason> m_stopping; // slots that everything stopped at once is stopping, and why
};
