// What the console tells, turned into the as-run log's plays: a start in the hall starts a play, the slot's stop
// routine or end ends it, on whatever page, shown or hidden; a play's row carries the page it was started on. The
// console does not say how a play ended; the feed tells what it can from what the console shows as the slot stops
// (the stream's position, a fade under way) and from the report that follows in the same turn (a read error, a lost
// output). A second Esc and "Alle stoppen" look like a stop by hand (or a fade, when the first Esc had faded the
// slot). A start the engine refused or withdrew (no output, or one that stalls) sounded nowhere: it leaves no row. A
// play's seconds are what the output played of it, as the slot tells them.
#pragma once

#include "asrun/asrunlog.h"
#include "audio/engine/engine.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class JingleConsole;

class AsRunFeed : public QObject
{
    Q_OBJECT

public:
    AsRunFeed(JingleConsole& console, AsRunLog& log, QObject* parent = nullptr);

private:
    // A slot of a page, (page, n): as the console names it now, or as a play's row was started with.
    using Place = QPair<int, int>;

    // The hall output's name as the rows give it.
    QString hallOutputName() const;
    void started(int page, int n);
    void stopped(int page, int n);
    void reported(const QString& text);
    void endPending();

    JingleConsole& m_console;
    AsRunLog& m_log;
    // The open plays' places in the log, by their streams: pages before a playing one may be removed meanwhile, and
    // its page then has another number than its row.
    QMap<klangor::audio::Handle, Place> m_open;
    QSet<klangor::audio::Handle> m_fading; // the streams of slots that were fading when they last changed
    Place m_failedStart; // the slot whose start the engine refused, until its stop routine runs
    // The plays stopped in this turn (by their rows' places), ended at its close: why, and their files.
    struct Ending
    {
        asrun::EndReason reason;
        QString path;
        double played; // seconds, as the slot played them
    };
    QMap<Place, Ending> m_ending;
    QMap<Place, asrun::EndReason> m_stopping; // the plays that everything stopped at once is stopping, and why
};
