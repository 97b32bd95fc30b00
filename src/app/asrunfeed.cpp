/*
 * Turns the console's signals into log entries by keeping each sounding play in a map from its
 * stream to the row it was logged under. A stop takes the play out of that map and parks it with a
 * provisional reason. A queued call then writes the parked plays once control is back in the event
 * loop, so an error report arriving before that can still correct the reason.
 */
#include "app/asrunfeed.h"

#include "console/jingleconsole.h"

using asrun::EndReason;

AsRunFeed::AsRunFeed(JingleConsole& console, AsRunLog& log, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_log(log)
{
    connect(&console, &JingleConsole::pageSlotLoaded, this,
            [this](int page, int n) { m_log.fileLoaded(m_console.slot(page, n).path); });
    connect(&console, &JingleConsole::pageSlotStarted, this, &AsRunFeed::started);
    // Only a playing slot updates the fading mark, so a change signalled once it no longer plays
    // leaves the mark for `stopped` to read.
    connect(&console, &JingleConsole::pageSlotChanged, this, [this](int page, int n) {
        if (m_console.isPlaying(page, n)) {
            const klangor::audio::Handle stream = m_console.slot(page, n).stream;
            if (m_console.state(page, n) == JingleConsole::SlotState::Fading) {
                m_fading.insert(stream);
            } else {
                m_fading.remove(stream);
            }
        }
    });
    connect(&console, &JingleConsole::pageSlotStopped, this, &AsRunFeed::stopped);
    // The plays open when everything is stopped at once end for its cause, whatever they were doing.
    connect(&console, &JingleConsole::allStopping, this, [this](JingleConsole::StopCause cause) {
        const EndReason reason = cause == JingleConsole::StopCause::Escape ? EndReason::Escape
            : cause == JingleConsole::StopCause::StopAll                   ? EndReason::StopAll
                                                                           : EndReason::OutputLost;
        for (const Place& row : std::as_const(m_open)) {
            m_stopping.insert(row, reason);
        }
    });
    // A start the engine refused or withdrew sounded nowhere: its stop routine, which follows, ends no play.
    connect(&console, &JingleConsole::pageStartRefused, this, [this](int page, int n) { m_failedStart = {page, n}; });
    connect(&console, &JingleConsole::errorReported, this, &AsRunFeed::reported);
}

QString AsRunFeed::hallOutputName() const
{
    const QString& hall = m_console.hallOutput();
    return hall.isEmpty() ? QStringLiteral("Standardausgabe") : m_console.outputDescription(hall);
}

void AsRunFeed::started(int page, int n)
{
    // The pending plays are keyed by row, so a second stop of this slot would overwrite the first
    // one's entry if it were not written here.
    const Place row{page, n};
    // Stopped and started again in one turn: the stop's play ends first.
    if (const auto ending = m_ending.find(row); ending != m_ending.end()) {
        m_log.playEnded(page, n, ending.value().reason, ending.value().played);
        m_ending.erase(ending);
    }
    const JingleConsole::JingleSlot& s = m_console.slot(page, n);
    m_fading.remove(s.stream);
    m_open.insert(s.stream, row);
    m_log.playStarted(page, n, s.path, s.total, hallOutputName());
}

void AsRunFeed::stopped(int page, int n)
{
    const klangor::audio::Handle stream = m_console.slot(page, n).stream;
    const auto open = m_open.find(stream);
    if (open == m_open.end()) {
        return;
    }
    // The row comes from the stream, not from the arguments: a play started as (3, 2) whose page
    // has since become page 2 stops as (2, 2) but is logged under (3, 2).
    const Place row = open.value();
    m_open.erase(open);
    if (m_failedStart == Place{page, n}) {
        m_failedStart = {};
        m_stopping.remove(row);
        m_log.playCancelled(row.first, row.second);
        return;
    }
    // The stop routine sets the stream back to its start; an end leaves it where it ended.
    const bool faded = m_fading.remove(stream);
    const bool ended = stream != 0 && m_console.engine().ChannelGetPosition(stream, klangor::audio::POS_BYTE) > 0;
    // The order ranks the causes: a stop of everything beats the position, and a play that reached
    // its end during a fade counts as ended, not faded.
    const EndReason reason = m_stopping.contains(row) ? m_stopping.take(row)
        : ended                                       ? EndReason::End
        : faded                                       ? EndReason::Faded
                                                      : EndReason::Stopped;
    // One queued call serves all plays stopped before it runs, so only the first one posts it.
    if (m_ending.isEmpty()) {
        QMetaObject::invokeMethod(this, &AsRunFeed::endPending, Qt::QueuedConnection);
    }
    // Path and seconds are copied now, since the slot may hold another file by the time the entry
    // is written.
    m_ending.insert(row, Ending{reason, m_console.slot(page, n).path, m_console.slot(page, n).played});
}

void AsRunFeed::reported(const QString& text)
{
    const QString& hall = m_console.hallOutput();
    const bool outputLost
        = text.contains(hall.isEmpty() ? outputLostText : hallOutputLostText(m_console.outputDescription(hall)));
    // A lost output applies to every pending play, a read error only to those whose file the
    // report names.
    for (auto it = m_ending.begin(); it != m_ending.end(); ++it) {
        if (outputLost) {
            it.value().reason = EndReason::OutputLost;
        } else if (text.contains(readErrorText(it.value().path))) {
            it.value().reason = EndReason::ReadError;
        }
    }
}

void AsRunFeed::endPending()
{
    for (auto it = m_ending.cbegin(); it != m_ending.cend(); ++it) {
        m_log.playEnded(it.key().first, it.key().second, it.value().reason, it.value().played);
    }
    m_ending.clear();
}
