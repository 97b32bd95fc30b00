#include "app/asrunfeed.h"

#include "audio/engine/engine.h"
#include "console/jingleconsole.h"

using asrun::EndReason;

AsRunFeed::AsRunFeed(JingleConsole& console, AsRunLog& log, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_log(log)
{
    connect(&console, &JingleConsole::slotLoaded, this, [this](int n) { m_log.fileLoaded(m_console.slot(n).path); });
    connect(&console, &JingleConsole::slotStarted, this, [this](int n) {
        // Stopped and started again in one turn: the stop's play ends first.
        if (const auto ending = m_ending.find(n); ending != m_ending.end()) {
            m_log.playEnded(page, n, ending.value());
            m_ending.erase(ending);
        }
        m_fading[std::size_t(n)] = false;
        const JingleConsole::JingleSlot& s = m_console.slot(n);
        m_log.playStarted(page, n, s.path, s.total, hallOutputName());
    });
    connect(&console, &JingleConsole::slotChanged, this, [this](int n) {
        if (m_console.isPlaying(n)) {
            m_fading[std::size_t(n)] = m_console.state(n) == JingleConsole::SlotState::Fading;
        }
    });
    connect(&console, &JingleConsole::slotStopped, this, &AsRunFeed::stopped);
    // The slots playing when everything is stopped at once end for its cause, whatever they were doing.
    connect(&console, &JingleConsole::allStopping, this, [this](JingleConsole::StopCause cause) {
        const EndReason reason = cause == JingleConsole::StopCause::Escape ? EndReason::Escape
            : cause == JingleConsole::StopCause::StopAll                   ? EndReason::StopAll
                                                                           : EndReason::OutputLost;
        for (int n = 1; n <= JingleConsole::slotCount; ++n) {
            if (m_log.playing(page, n)) {
                m_stopping.insert(n, reason);
            }
        }
    });
    // A start the engine refused sounded nowhere: its stop routine, which follows, ends no play.
    connect(&console, &JingleConsole::startRefused, this, [this](int n) { m_failedStart = n; });
    connect(&console, &JingleConsole::errorReported, this, &AsRunFeed::reported);
}

QString AsRunFeed::hallOutputName() const
{
    const QString& hall = m_console.hallOutput();
    return hall.isEmpty() ? QStringLiteral("Standardausgabe") : m_console.outputDescription(hall);
}

void AsRunFeed::stopped(int n)
{
    if (!m_log.playing(page, n)) {
        return;
    }
    if (n == m_failedStart) {
        m_failedStart = 0;
        m_stopping.remove(n);
        m_log.playCancelled(page, n);
        return;
    }
    // The stop routine sets the stream back to its start; an end leaves it where it ended.
    const klangor::audio::Handle stream = m_console.slot(n).stream;
    const bool ended = stream != 0 && m_console.engine().ChannelGetPosition(stream, klangor::audio::POS_BYTE) > 0;
    const EndReason reason = m_stopping.contains(n) ? m_stopping.take(n)
        : ended                                     ? EndReason::End
        : m_fading[std::size_t(n)]                  ? EndReason::Faded
                                                    : EndReason::Stopped;
    if (m_ending.isEmpty()) {
        QMetaObject::invokeMethod(this, &AsRunFeed::endPending, Qt::QueuedConnection);
    }
    m_ending.insert(n, reason);
}

void AsRunFeed::reported(const QString& text)
{
    const QString& hall = m_console.hallOutput();
    const bool outputLost
        = text.contains(hall.isEmpty() ? outputLostText : hallOutputLostText(m_console.outputDescription(hall)));
    for (auto it = m_ending.begin(); it != m_ending.end(); ++it) {
        if (outputLost) {
            it.value() = EndReason::OutputLost;
        } else if (text.contains(readErrorText(m_console.slot(it.key()).path))) {
            it.value() = EndReason::ReadError;
        }
    }
}

void AsRunFeed::endPending()
{
    for (auto it = m_ending.cbegin(); it != m_ending.cend(); ++it) {
        m_log.playEnded(page, it.key(), it.value());
    }
    m_ending.clear();
}
