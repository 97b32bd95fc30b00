#include "console/slotdeck.h"

#include "audio/bassladen.h"
#include "console/slottext.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

namespace audio = klangor::audio;

namespace {

constexpr int oneSecond = 1000;
constexpr std::uint32_t fadeMs = 1500;
constexpr int volumeSwitchSlots = 7; // slots 8 and 9 of a bank are not on the volume switch

// The slots' timers by their design names: countdown timer and fade timer of slot n in row n - 1. The first bank's
// timers carry them as they are, bank b's (b > 0) with "_<b + 1>" after them.
constexpr std::array<std::pair<const char*, const char*>, SlotDeck::slotCount> timerNames{{
    {"Timer2", "Timer1"},
    {"Timer3", "Timer11"},
    {"Timer4", "Timer12"},
    {"Timer5", "Timer13"},
    {"Timer6", "Timer14"},
    {"Timer7", "Timer15"},
    {"Timer8", "Timer18"},
    {"Timer9", "Timer19"},
    {"Timer10", "Timer20"},
}};

QTimer* makeSecondTimer(QObject* parent, const char* name, int bank)
{
    auto* timer = new QTimer(parent);
    const QString designName = QString::fromLatin1(name);
    timer->setObjectName(bank == 0 ? designName : designName + u'_' + QString::number(bank + 1));
    timer->setInterval(oneSecond);
    return timer;
}

} // namespace

SlotDeck::SlotDeck(audio::Engine& engine, EngineNews& news, const LoudnessMatching& loudness, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_news(news)
    , m_loudness(loudness)
    , m_clock([] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    })
{
    for (int g = 1; g <= deckSlots; ++g) {
        const auto& [countdownName, fadeName] = timerNames[std::size_t(slotInBank(g) - 1)];
        m_countdownTimers[std::size_t(g)] = makeSecondTimer(this, countdownName, bankOf(g));
        m_fadeTimers[std::size_t(g)] = makeSecondTimer(this, fadeName, bankOf(g));
        connect(m_countdownTimers[std::size_t(g)], &QTimer::timeout, this, [this, g] { countdownTick(g); });
        connect(m_fadeTimers[std::size_t(g)], &QTimer::timeout, this, [this, g] { fadeTick(g); });
    }
}

SlotDeck::~SlotDeck()
{
    for (int g = 1; g <= deckSlots; ++g) {
        if (slot(g).stream != 0) {
            m_engine.StreamFree(slot(g).stream);
        }
    }
}

SlotDeck::SlotState SlotDeck::state(int n) const
{
    if (!slot(n).playing) {
        return SlotState::Ready;
    }
    return slot(n).fadePending ? SlotState::Fading : SlotState::Playing;
}

void SlotDeck::fillIn(int n, const QString& path, LoadFrom from, const JingleLoader::LoadResult& result)
{
    JingleSlot& s = slotAt(n);
    s.stream = result.stream;
    if (s.stream == 0) {
        if (from == LoadFrom::FileChoice) {
            s.playable = false;
        }
        Q_EMIT slotChanged(n);
        // A playlist's file was not just chosen by the operator: the report names it, and so the reports of several
        // such files are told apart.
        const bool named = from == LoadFrom::Playlist && !path.isEmpty();
        reportError(QStringLiteral("Error creating stream!") + (named ? QStringLiteral("\r\n") + path : QString()),
                    result.error);
        return;
    }
    m_news.watchEnd(s.stream);
    s.path = path;
    s.title = fc_GetDName(path);
    s.playable = true;
    const std::uint64_t bytes = m_engine.ChannelGetLength(s.stream, audio::POS_BYTE);
    s.total = wholeSeconds(m_engine.ChannelBytes2Seconds(s.stream, bytes));
    s.shownTotal = s.total;
    // A playlist's file too: the countdown must not show the time left of the file the slot had before.
    s.countdown = s.total;
    // Measured in the background whether matching is on or not: the sound window shows it, and switching matching
    // on finds the results ready. The slot plays at once meanwhile.
    m_engine.ChannelAnalyzeLoudness(s.stream);
    m_engine.ChannelGetLoudness(s.stream, &s.loudness);
    Q_EMIT slotLoaded(n);
    Q_EMIT slotChanged(n);
    Q_EMIT loudnessChanged(n);
}

void SlotDeck::release(int n)
{
    if (isPlaying(n)) {
        stopClick(n);
    }
    JingleSlot& s = slotAt(n);
    if (s.stream != 0) {
        m_engine.StreamFree(s.stream);
        s.stream = 0;
        s.loudness = {};
        Q_EMIT slotChanged(n);
        Q_EMIT loudnessChanged(n);
    }
}

void SlotDeck::reset(int g)
{
    release(g);
    m_fadeTimers[std::size_t(g)]->stop();
    slotAt(g) = JingleSlot{};
    m_lastPress[std::size_t(g)].reset();
    Q_EMIT slotChanged(g);
}

void SlotDeck::showEmpty(int n)
{
    JingleSlot& s = slotAt(n);
    s.title = PlaylistStore::emptyLine;
    s.shownTotal = 0;
    // Nor may the countdown show the time left of the file the slot had before (a jingle still playing until its
    // slot's new file is there counts on).
    if (!s.playing) {
        s.countdown = 0;
    }
    Q_EMIT slotChanged(n);
}

void SlotDeck::playClick(int n)
{
    JingleSlot& s = slotAt(n);
    // A fade-out pressed before a stop by hand must not cut the new start one second after the press, nor its
    // slide lower it: the start's volume ends a slide still running on the stream.
    m_fadeTimers[std::size_t(n)]->stop();
    s.fadePending = false;
    s.remaining = s.total;
    m_countdownTimers[std::size_t(n)]->start();
    s.playing = true;
    m_lied = s.stream;
    Q_EMIT slotStarted(n);
    Q_EMIT slotChanged(n);

    // The engine takes the gain at the start only: whatever is measured or switched later waits for the next one.
    const auto gain = startGain(n);
    s.play = m_engine.ChannelStart(s.stream, playVolume, float(loudness::linear(gain ? gain->db : 0.0)));
    if (s.play == 0) {
        refuseStart(n, m_engine.ErrorGetCode());
        stopClick(n);
    }
}

// A start that sounded nowhere: the operator is told, and decides whether to press again. It does not wait to sound
// once the output is back, when nobody expects it any more.
void SlotDeck::refuseStart(int n, int error)
{
    Q_EMIT startRefused(n);
    if (error == audio::ERROR_DEVICE_LOST || error == audio::ERROR_NOT_ANSWERING) {
        Q_EMIT playedIntoSilence(error); // the hall's output is away or stalls: the operator is told why, not a code
    } else {
        reportError(QStringLiteral("Error playing stream!"), error);
    }
}

double SlotDeck::playedSeconds(int n) const
{
    const audio::Handle stream = slot(n).stream;
    return std::max(0.0, m_engine.ChannelBytes2Seconds(stream, m_engine.ChannelGetPosition(stream, audio::POS_BYTE)));
}

void SlotDeck::stopClick(int n)
{
    JingleSlot& s = slotAt(n);
    s.played = playedSeconds(n);
    m_engine.ChannelStop(s.stream);
    m_engine.ChannelSetPosition(s.stream, 0, audio::POS_BYTE);
    rest(n);
}

// The stop routine's steps after its two engine calls; the end of a stream runs them alone.
void SlotDeck::rest(int n)
{
    JingleSlot& s = slotAt(n);
    s.playing = false;
    m_countdownTimers[std::size_t(n)]->stop();
    s.countdown = 0;
    Q_EMIT slotStopped(n);
    Q_EMIT slotChanged(n);
}

// The countdown counts what the output has played, not the seconds on the wall: while the sound server stalls the
// jingle stands still, and so does its countdown, which goes on with it when the server answers again.
void SlotDeck::countdownTick(int n)
{
    JingleSlot& s = slotAt(n);
    s.remaining = s.total - wholeSeconds(playedSeconds(n));
    s.countdown = s.remaining;
    Q_EMIT slotChanged(n);
}

void SlotDeck::fadeClick(int n)
{
    m_engine.ChannelSlideAttribute(slot(n).stream, audio::ATTRIB_VOL, 0.0f, fadeMs);
    QTimer* timer = m_fadeTimers[std::size_t(n)];
    if (!timer->isActive()) {
        timer->start();
        slotAt(n).fadePending = true;
        Q_EMIT slotChanged(n);
    }
}

void SlotDeck::fadeTick(int n)
{
    m_fadeTimers[std::size_t(n)]->stop();
    slotAt(n).fadePending = false;
    stopClick(n);
}

bool SlotDeck::takePress(int n, quint64 givenAt)
{
    const Press press{now(), givenAt};
    std::optional<Press>& last = m_lastPress[std::size_t(n)];
    if (last) {
        const qint64 since = press.givenAt && last->givenAt ? qint64(press.givenAt - last->givenAt)
                                                            : press.arrivedAt - last->arrivedAt;
        // A press stamped before the last one is none of its bounces: the window system's clock went round.
        if (since >= 0 && since < bounceGuardMs) {
            return false;
        }
    }
    last = press;
    return true;
}

bool SlotDeck::pressPlay(int n, quint64 givenAt)
{
    if (isPlaying(n) || !slot(n).playable || !takePress(n, givenAt)) {
        return false;
    }
    playClick(n);
    return true;
}

bool SlotDeck::pressStop(int n, quint64 givenAt)
{
    if (!isPlaying(n) || !takePress(n, givenAt)) {
        return false;
    }
    stopClick(n);
    return true;
}

bool SlotDeck::pressSlot(int n, quint64 givenAt)
{
    return isPlaying(n) ? pressStop(n, givenAt) : pressPlay(n, givenAt);
}

void SlotDeck::fadeAll()
{
    for (int n = 1; n <= deckSlots; ++n) {
        if (isPlaying(n)) {
            fadeClick(n);
        }
    }
}

bool SlotDeck::secondEscape()
{
    const qint64 at = now();
    if (m_firstEscape && at - *m_firstEscape <= stopAllEscapeMs) {
        m_firstEscape.reset();
        return true;
    }
    m_firstEscape = at;
    return false;
}

void SlotDeck::stopAll()
{
    for (int n = 1; n <= deckSlots; ++n) {
        if (isPlaying(n) || slot(n).fadePending) {
            m_fadeTimers[std::size_t(n)]->stop();
            slotAt(n).fadePending = false;
            stopClick(n);
        }
    }
}

void SlotDeck::takeEnd(audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause)
{
    for (int n = 1; stream != 0 && n <= deckSlots; ++n) {
        if (slot(n).stream != stream) {
            continue;
        }
        // The end of an earlier play, stopped (or stopped and started again) between the end and now: the stop
        // routine has already done all of this, and a restarted jingle must not lose its playing state. The engine
        // plays an ended stream from its beginning at the next start, so the position stays.
        const bool current = isPlaying(n) && play == slot(n).play;
        if (current && cause == EngineNews::EndCause::Withdrawn) {
            slotAt(n).played = 0.0;
            refuseStart(n, audio::ERROR_NOT_ANSWERING);
            rest(n);
            return;
        }
        if (current) {
            slotAt(n).played = playedSeconds(n);
            rest(n);
        }
        if (cause == EngineNews::EndCause::ReadFailed) {
            reportError(readErrorText(slot(n).path), audio::ERROR_READ);
        }
        return;
    }
}

void SlotDeck::takeMeasurement(audio::Handle stream, const audio::Loudness& loudness)
{
    for (int n = 1; stream != 0 && n <= deckSlots; ++n) {
        if (slot(n).stream == stream) {
            slotAt(n).loudness = loudness;
            Q_EMIT loudnessChanged(n);
            return;
        }
    }
}

void SlotDeck::toggleVolume()
{
    m_quiet = !m_quiet;
    m_volumeSwitched = true;
    for (int g = 1; g <= deckSlots; ++g) {
        if (slotInBank(g) <= volumeSwitchSlots) {
            m_engine.ChannelSetAttribute(slot(g).stream, audio::ATTRIB_VOL, m_quiet ? quietVolume : playVolume);
        }
    }
    Q_EMIT volumeChanged(m_quiet);
}

QString SlotDeck::volumeSwitchText() const
{
    return m_quiet || !m_volumeSwitched ? QStringLiteral("Lautstärke 50 %") : QStringLiteral("Lautstärke 100 %");
}

void SlotDeck::reportError(const QString& msg, int errorCode)
{
    Q_EMIT errorReported(errorReportText(msg, errorCode));
}

QString readErrorText(const QString& path)
{
    return QStringLiteral("Die Datei %1 konnte nicht weitergelesen werden: der Datenträger meldet einen Lesefehler.\r\n"
                          "Der Platz ist wieder bereit.")
        .arg(path);
}
