#include "jingleconsole.h"

#include "loudnessmatch.h"
#include "programfolder.h"
#include "slottext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace audio = klangor::audio;

namespace {

Q_LOGGING_CATEGORY(lcOutput, "klangor.output")

constexpr int oneSecond = 1000;
constexpr float playVolume = 0.7f;
constexpr float quietVolume = 0.4f;
constexpr std::uint32_t fadeMs = 1500;
constexpr int volumeSwitchSlots = 7; // slots 8 and 9 are not on the volume switch
// Only slots 1 to 7 are emptied before a playlist is assigned; 8 and 9 keep their files when the list is shorter.
constexpr int clearedSlots = 7;

// The slots' timers by their design names: countdown timer and fade timer of slot n in row n - 1.
constexpr std::array<std::pair<const char*, const char*>, JingleConsole::slotCount> timerNames{{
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

// The default jingles of slots 1-3: beside the program in a build folder, in the data folder once installed.
const QString installedJingleFolder = QStringLiteral("../share/klangor/");
const std::array<QString, 3> defaultJingles{QStringLiteral("Reiten - Star Wars (Einmarsch).mp3"),
                                            QStringLiteral("Reiten - Fanfahre.mp3"),
                                            QStringLiteral("Reiten - Frei Weg (Galopp).mp3")};

// The program's own folder wins, so a build folder keeps its jingles even with an installed copy around. A jingle
// found in neither place is looked for beside the program, so the report names the folder it always had.
QString defaultJinglePath(const QString& name)
{
    const QString besideProgram = programFolder() + name;
    if (QFileInfo::exists(besideProgram)) {
        return besideProgram;
    }
    const QString installed = QDir::cleanPath(programFolder() + installedJingleFolder + name);
    return QFileInfo::exists(installed) ? installed : besideProgram;
}

// How much less of the processor a load thread gets than the window's thread (nice levels).
constexpr int loadNice = 10;
// How long the console's end waits for loads under way before it leaves one that hangs on its medium behind.
constexpr auto loadsAtEndWait = std::chrono::seconds(2);

QTimer* makeSecondTimer(QObject* parent, const char* name)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(oneSecond);
    return timer;
}

// A load's work, on whichever thread runs it: it may wait on the file's medium.
JingleConsole::LoadResult openJingle(audio::Engine& engine, const QString& path)
{
    JingleConsole::LoadResult result;
    result.stream = engine.StreamCreateFile(false, path.utf16(), 0, 0, audio::UNICODE_PATH);
    result.error = engine.ErrorGetCode();
    return result;
}

} // namespace

// What the load threads share with the console; it outlives the console while a thread still runs.
struct JingleConsole::LoadHub
{
    std::mutex mutex;
    std::condition_variable idle;
    JingleConsole* console = nullptr; // null once the console is gone
    int running = 0;
    std::uint64_t finished = 0; // loads that have handed over their result
};

JingleConsole::JingleConsole(audio::Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_loudnessTarget(loudness::defaultTargetLufs)
    , m_clock([] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    })
    , m_hub(std::make_shared<LoadHub>())
{
    m_hub->console = this;
    for (int n = 1; n <= slotCount; ++n) {
        const auto& [countdownName, fadeName] = timerNames[std::size_t(n - 1)];
        m_countdownTimers[std::size_t(n)] = makeSecondTimer(this, countdownName);
        m_fadeTimers[std::size_t(n)] = makeSecondTimer(this, fadeName);
        connect(m_countdownTimers[std::size_t(n)], &QTimer::timeout, this, [this, n] { countdownTick(n); });
        connect(m_fadeTimers[std::size_t(n)], &QTimer::timeout, this, [this, n] { fadeTick(n); });
    }
    m_engine.SetDeviceNotify(OutputDeviceProc, this);
    m_engine.SetLoudnessNotify(LoudnessProc1, this);
    m_engine.SetOutputsNotify(OutputsProc1, this);
}

JingleConsole::~JingleConsole()
{
    {
        std::unique_lock lock(m_hub->mutex);
        m_hub->console = nullptr; // a load that ends from now on frees its own stream
        m_hub->idle.wait_for(lock, loadsAtEndWait, [this] { return m_hub->running == 0; });
    }
    for (const PendingLoad& pending : m_loads) {
        if (pending.result && pending.result->stream != 0) {
            m_engine.StreamFree(pending.result->stream);
        }
    }
    m_engine.SetDeviceNotify(nullptr, nullptr);
    m_engine.SetLoudnessNotify(nullptr, nullptr);
    m_engine.SetOutputsNotify(nullptr, nullptr);
    if (m_prelistenStream != 0) {
        m_engine.StreamFree(m_prelistenStream);
    }
    // An end notification or the horn's callback must not reach a console that is gone.
    for (int n = 1; n <= slotCount; ++n) {
        if (slot(n).stream != 0) {
            m_engine.StreamFree(slot(n).stream);
        }
    }
    if (m_horn.SineStream != 0) {
        m_engine.StreamFree(m_horn.SineStream);
    }
}

StartupOutcome JingleConsole::start(const std::function<void(const QString& text)>& showErrorBox,
                                    const std::function<void()>& restoreErrorBoxQuestion)
{
    chooseOutputsAtStart();
    BassLadenHooks hooks;
    hooks.showErrorBox = showErrorBox;
    hooks.restoreErrorBoxQuestion = restoreErrorBoxQuestion;
    // The default jingles are loaded once the hall output is open, and only then.
    hooks.loadDefaultJingles = [this] {
        m_hallOpen = true;
        loadDefaultJingles();
    };
    hooks.setHornDefaults = [this] { setHornDefaults(); };
    const StartupOutcome outcome = bassLaden(m_engine, m_outdev, hooks);
    if (outcome != StartupOutcome::Running) {
        m_hallOpen = false;
    }
    openPrelistenOutput();
    Q_EMIT outputsChanged();
    return outcome;
}

void JingleConsole::setRememberedOutputs(const QString& hall, const QString& prelisten)
{
    m_hallOutput = hall;
    m_prelistenOutput = prelisten;
}

// Before the hall output opens, so that it opens where it was remembered.
void JingleConsole::chooseOutputsAtStart()
{
    std::vector<audio::OutputInfo> listed;
    m_outputChoice = m_engine.GetOutputs(&listed);
    if (!m_outputChoice) {
        m_hallOutput.clear();
        m_prelistenOutput.clear();
        return;
    }
    refreshOutputs();
    const auto missing = [this](const QString& name) {
        return !name.isEmpty() && std::none_of(m_outputs.begin(), m_outputs.end(), [&](const Output& output) {
            return output.name == name;
        });
    };
    if (missing(m_hallOutput)) {
        m_startNotes << QStringLiteral("Der gemerkte Saal-Ausgang „%1“ fehlt: der Saal spielt auf der Standardausgabe.")
                            .arg(m_hallOutput);
        m_hallOutput.clear();
    }
    if (missing(m_prelistenOutput)) {
        m_startNotes << QStringLiteral("Der gemerkte Vorhör-Ausgang „%1“ fehlt: es gilt die Standardausgabe.")
                            .arg(m_prelistenOutput);
        m_prelistenOutput.clear();
    }
    m_engine.SetDeviceOutput(hallDevice, m_hallOutput.toUtf8().constData());
}

// The pre-listen output is opened once it is of use: the hall's is open and the two are apart. Until then (both on
// the default output, as at the first start) there is no second client of the server, and the hall shares the
// machine with nothing. Once opened it stays open, like every device.
void JingleConsole::openPrelistenOutput()
{
    // Without a list the server is away for now: opening would fail for that alone.
    if (!m_hallOpen || m_prelistenOpen || m_prelistenFailed || !outputsApart()
        || (m_outputChoice && m_outputs.isEmpty())) {
        return;
    }
    if (m_outputChoice) {
        m_engine.SetDeviceOutput(prelistenDevice, m_prelistenOutput.toUtf8().constData());
    }
    m_prelistenOpen = m_engine.Init(prelistenDevice, 44100, 0, nullptr, nullptr);
    if (!m_prelistenOpen) {
        m_prelistenFailed = true;
        qCWarning(lcOutput) << "the pre-listen output could not be opened, error" << m_engine.ErrorGetCode();
    }
}

void JingleConsole::refreshOutputs()
{
    std::vector<audio::OutputInfo> listed;
    if (!m_outputChoice) {
        return;
    }
    m_outputs.clear();
    if (m_engine.GetOutputs(&listed)) {
        for (const audio::OutputInfo& output : listed) {
            m_outputs.push_back(Output{QString::fromStdString(output.name), QString::fromStdString(output.description),
                                       output.isDefault});
            m_knownDescriptions.insert(m_outputs.back().name, m_outputs.back().description);
        }
    }
    checkPrelistenOutput();
    openPrelistenOutput();
    Q_EMIT outputsChanged();
}

// What `name` plays on: the output itself, or for the default the output that is the default now.
QString JingleConsole::effectiveOutput(const QString& name) const
{
    if (!name.isEmpty()) {
        return name;
    }
    const auto it = std::find_if(m_outputs.begin(), m_outputs.end(), [](const Output& o) { return o.isDefault; });
    return it != m_outputs.end() ? it->name : QString();
}

// The description of an output as last listed: one that has vanished since is still named as the operator knew it.
QString JingleConsole::outputDescription(const QString& name) const
{
    const auto it = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const Output& o) { return o.name == name; });
    if (it != m_outputs.end()) {
        return it->description;
    }
    return m_knownDescriptions.value(name, name);
}

// Where the outputs are not the server's to choose (tests' no-output devices), the two devices are apart anyway.
bool JingleConsole::outputsApart() const
{
    return !m_outputChoice || effectiveOutput(m_hallOutput) != effectiveOutput(m_prelistenOutput);
}

bool JingleConsole::prelistenAvailable() const
{
    return m_prelistenOpen && outputsApart();
}

// A pre-listen must never reach the hall: once both would play on one output (a choice, a new default), it ends.
void JingleConsole::checkPrelistenOutput()
{
    if (m_prelistenSlot != 0 && !prelistenAvailable()) {
        stopPrelisten();
    }
}

void JingleConsole::setHallOutput(const QString& name)
{
    if (!m_outputChoice || name == m_hallOutput) {
        return;
    }
    m_hallOutput = name;
    m_engine.SetDeviceOutput(hallDevice, name.toUtf8().constData());
    checkPrelistenOutput();
    openPrelistenOutput();
    Q_EMIT outputChoiceChanged(hallDevice);
    Q_EMIT outputsChanged();
}

void JingleConsole::setPrelistenOutput(const QString& name)
{
    if (!m_outputChoice || name == m_prelistenOutput) {
        return;
    }
    m_prelistenOutput = name;
    m_engine.SetDeviceOutput(prelistenDevice, name.toUtf8().constData());
    checkPrelistenOutput();
    openPrelistenOutput();
    Q_EMIT outputChoiceChanged(prelistenDevice);
    Q_EMIT outputsChanged();
}

QString JingleConsole::outputNote() const
{
    QStringList notes = m_startNotes;
    if (!m_outputChoice) {
        notes << QStringLiteral(
            "Ausgänge wählen und Vorhören geht nur mit einem Soundserver (PulseAudio oder PipeWire).");
    } else if (!outputsApart()) {
        notes << QStringLiteral("Vorhören braucht einen anderen Ausgang als der Saal.");
    } else if (m_prelistenFailed) {
        notes << QStringLiteral("Der Vorhör-Ausgang lässt sich nicht öffnen.");
    }
    return notes.join(u' ');
}

bool JingleConsole::pressPrelisten(int n)
{
    if (m_prelistenSlot == n) {
        stopPrelisten();
        return true;
    }
    if (!prelistenAvailable() || slot(n).stream == 0) {
        return false;
    }
    stopPrelisten();
    const audio::Handle copy = m_engine.StreamCreateCopy(slot(n).stream, prelistenDevice);
    if (copy == 0) {
        if (m_engine.ErrorGetCode() == audio::ERROR_NOTAVAIL) {
            report(QStringLiteral("Vorhören geht nur bei Dateien bis 32 MiB: größere werden beim Spielen vom "
                                  "Datenträger gelesen."));
        } else {
            Error(QStringLiteral("Kann Vorhören nicht starten."));
        }
        return false;
    }
    m_engine.ChannelSetSync(copy, audio::SYNC_END, 0, EndFileProc1, this);
    m_engine.ChannelSetAttribute(copy, audio::ATTRIB_VOL, playVolume);
    m_engine.ChannelSetAttribute(copy, audio::ATTRIB_GAIN, float(loudness::linear(startGainDb(n))));
    if (!m_engine.ChannelPlay(copy, false)) {
        Error(QStringLiteral("Kann Vorhören nicht starten."));
        m_engine.StreamFree(copy);
        return false;
    }
    m_prelistenStream = copy;
    m_prelistenSlot = n;
    Q_EMIT prelistenChanged(n);
    return true;
}

void JingleConsole::stopPrelisten()
{
    if (m_prelistenStream == 0) {
        return;
    }
    m_engine.StreamFree(m_prelistenStream);
    m_prelistenStream = 0;
    const int n = std::exchange(m_prelistenSlot, 0);
    Q_EMIT prelistenChanged(n);
}

void JingleConsole::loadDefaultJingles()
{
    for (int n = 1; n <= int(defaultJingles.size()); ++n) {
        slot_laden(n, defaultJinglePath(defaultJingles[std::size_t(n - 1)]));
    }
}

JingleConsole::SlotState JingleConsole::state(int n) const
{
    if (!slot(n).playing) {
        return SlotState::Ready;
    }
    return slot(n).fadePending ? SlotState::Fading : SlotState::Playing;
}

void JingleConsole::releaseStream(int n)
{
    if (isPlaying(n)) {
        stopClick(n);
    }
    if (m_prelistenSlot == n) {
        stopPrelisten();
    }
    JingleSlot& s = slotAt(n);
    if (s.stream != 0) {
        m_engine.StreamFree(s.stream);
        s.stream = 0;
        s.loudness = {};
        Q_EMIT slotChanged(n);
        Q_EMIT loudnessChanged(n);
    }
    // A load of the slot still under way is forgotten (its stream is freed when it arrives); the slots of its
    // playlist after it no longer wait for it.
    const auto forgotten = std::erase_if(m_loads, [&](const PendingLoad& pending) {
        if (pending.slot != n) {
            return false;
        }
        if (pending.result && pending.result->stream != 0) {
            m_engine.StreamFree(pending.result->stream);
        }
        return true;
    });
    if (forgotten > 0) {
        fillInLoads();
    }
}

void JingleConsole::slot_laden(int n, const QString& path, LoadFrom from)
{
    load(n, path, from, 0);
}

void JingleConsole::load(int n, const QString& path, LoadFrom from, quint64 batch)
{
    releaseStream(n);
    if (from == LoadFrom::FileChoice) {
        m_playlist.setLine(n - 1, path);
    }
    startLoad(n, path, from, batch);
}

void JingleConsole::startLoad(int n, const QString& path, LoadFrom from, quint64 batch)
{
    const quint64 ticket = ++m_lastTicket;
    m_loads.push_back(PendingLoad{ticket, batch == 0 ? ticket : batch, n, path, from, std::nullopt});
    // Without a thread to be had (the system is out of them), the load runs here and the window waits this once.
    if (m_backgroundLoads && startLoadThread(path, ticket)) {
        return;
    }
    m_loads.back().result = openJingle(m_engine, path);
    fillInLoads();
}

bool JingleConsole::startLoadThread(const QString& path, quint64 ticket)
{
    {
        std::lock_guard lock(m_hub->mutex);
        ++m_hub->running;
    }
    try {
        std::thread([hub = m_hub, &engine = m_engine, path, ticket] {
            // Scanning a long file is work for the processor too: the window's thread comes first.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), loadNice);
            const LoadResult result = openJingle(engine, path);
            std::lock_guard lock(hub->mutex);
            if (JingleConsole* console = hub->console) {
                QMetaObject::invokeMethod(
                    console, [console, ticket, result] { console->loadFinished(ticket, result); },
                    Qt::QueuedConnection);
            } else if (result.stream != 0) {
                engine.StreamFree(result.stream);
            }
            --hub->running;
            ++hub->finished;
            hub->idle.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(m_hub->mutex);
        --m_hub->running;
        return false;
    }
    return true;
}

void JingleConsole::loadFinished(quint64 ticket, LoadResult result)
{
    const auto it = std::find_if(m_loads.begin(), m_loads.end(),
                                 [ticket](const PendingLoad& pending) { return pending.ticket == ticket; });
    if (it == m_loads.end()) {
        if (result.stream != 0) {
            m_engine.StreamFree(result.stream); // its slot was emptied or loaded again meanwhile
        }
        return;
    }
    it->result = result;
    fillInLoads();
}

// Fills in every slot whose load is done, unless an earlier slot of the same playlist is still loading: a
// playlist's slots fill in, and report, in its order.
void JingleConsole::fillInLoads()
{
    while (true) {
        std::vector<quint64> waiting;
        auto next = m_loads.begin();
        for (; next != m_loads.end(); ++next) {
            if (!next->result) {
                waiting.push_back(next->batch);
            } else if (std::find(waiting.begin(), waiting.end(), next->batch) == waiting.end()) {
                break;
            }
        }
        if (next == m_loads.end()) {
            return;
        }
        const PendingLoad done = std::move(*next);
        m_loads.erase(next);
        fillIn(done.slot, done.path, done.from, *done.result);
    }
}

bool JingleConsole::waitForLoads(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Read first: a load that finishes after this has its result handed over later, and wakes the wait.
        std::uint64_t finished = 0;
        {
            std::lock_guard lock(m_hub->mutex);
            finished = m_hub->finished;
        }
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (!loading()) {
            return true;
        }
        std::unique_lock lock(m_hub->mutex);
        if (!m_hub->idle.wait_until(lock, end, [&] { return m_hub->finished != finished; })) {
            return false;
        }
    }
}

void JingleConsole::fillIn(int n, const QString& path, LoadFrom from, LoadResult result)
{
    JingleSlot& s = slotAt(n);
    s.stream = result.stream;
    // Registering on no stream would only replace the creation's error code, which the report below shows.
    if (s.stream != 0) {
        m_engine.ChannelSetSync(s.stream, audio::SYNC_END, 0, EndFileProc1, this);
    }

    if (s.stream == 0) {
        if (from == LoadFrom::FileChoice) {
            s.playable = false;
        }
        Q_EMIT slotChanged(n);
        reportError(QStringLiteral("Error creating stream!"), result.error);
        return;
    }

    s.path = path;
    s.title = fc_GetDName(path);
    s.playable = true;
    const std::uint64_t bytes = m_engine.ChannelGetLength(s.stream, audio::POS_BYTE);
    s.total = wholeSeconds(m_engine.ChannelBytes2Seconds(s.stream, bytes));
    s.shownTotal = s.total;
    if (from == LoadFrom::FileChoice) {
        s.countdown = s.total;
    }
    // Measured in the background whether matching is on or not: the sound window shows it, and switching matching
    // on finds the results ready. The slot plays at once meanwhile.
    m_engine.ChannelAnalyzeLoudness(s.stream);
    m_engine.ChannelGetLoudness(s.stream, &s.loudness);
    Q_EMIT slotLoaded(n);
    Q_EMIT slotChanged(n);
    Q_EMIT loudnessChanged(n);
}

bool JingleConsole::loadPlaylist(const QString& path, QString* message)
{
    QString reason;
    if (!m_playlist.load(path, &reason)) {
        *message
            = QStringLiteral("Die Playliste konnte nicht gelesen werden:\r\n") + path + QStringLiteral("\r\n") + reason;
        return false;
    }
    const QStringList lines = m_playlist.lines();
    const int assigned = std::min<int>(int(lines.size()), slotCount);

    for (int n = 1; n <= clearedSlots; ++n) {
        // A slot that gets a new file has its old stream let go by its load; one left without a file is released
        // here, so nothing plays on that its stop button can no longer reach.
        if (n > assigned) {
            releaseStream(n);
        }
        JingleSlot& s = slotAt(n);
        s.title = PlaylistStore::emptyLine;
        s.shownTotal = 0;
        Q_EMIT slotChanged(n);
    }
    const quint64 batch = ++m_lastTicket;
    for (int n = 1; n <= assigned; ++n) {
        // The format's own mark for a slot without a file: emptied, and nothing to report.
        if (lines[n - 1] == PlaylistStore::emptyLine) {
            releaseStream(n);
        } else {
            load(n, lines[n - 1], LoadFrom::Playlist, batch);
        }
    }
    return true;
}

QString JingleConsole::drop(int slot, const QStringList& paths)
{
    // Only what the choose button's and the load button's dialogs offer is taken.
    const QString first = paths.value(0);
    const QString suffix = first.isEmpty() ? QString() : QFileInfo(first).suffix().toLower();
    QString message;
    if (suffix == u"lst") {
        if (loadPlaylist(first, &message)) {
            message.clear();
        }
    } else if (suffix == u"wav" || suffix == u"mp3") {
        if (slot == 0) {
            return QStringLiteral("Eine Sound-Datei bitte auf einen der neun Plätze ziehen.");
        }
        slot_laden(slot, first, LoadFrom::FileChoice);
    } else {
        return QStringLiteral("Nur Sound-Dateien (wav, mp3) und Playlisten (lst) können abgelegt werden.");
    }
    if (paths.size() > 1) {
        const QString ignored
            = QStringLiteral("Nur die erste der abgelegten Dateien wurde übernommen, die übrigen wurden ignoriert.");
        message = message.isEmpty() ? ignored : message + QStringLiteral("\r\n") + ignored;
    }
    return message;
}

void JingleConsole::playClick(int n)
{
    JingleSlot& s = slotAt(n);
    // A fade-out pressed before a stop by hand must not cut the new start one second after the press, nor its
    // slide lower it: the volume set below ends a slide still running on the stream.
    m_fadeTimers[std::size_t(n)]->stop();
    s.fadePending = false;
    s.remaining = s.total;
    m_countdownTimers[std::size_t(n)]->start();
    s.playing = true;
    m_lied = s.stream;
    Q_EMIT slotStarted(n);
    Q_EMIT slotChanged(n);

    m_engine.ChannelSetAttribute(s.stream, audio::ATTRIB_VOL, playVolume);
    // The engine takes the gain at the start only: whatever is measured or switched later waits for the next one.
    m_engine.ChannelSetAttribute(s.stream, audio::ATTRIB_GAIN, float(loudness::linear(startGainDb(n))));
    if (!m_engine.ChannelPlay(s.stream, false)) {
        Error(QStringLiteral("Error playing stream!"));
        stopClick(n);
    }
}

void JingleConsole::stopClick(int n)
{
    const JingleSlot& s = slot(n);
    m_engine.ChannelStop(s.stream);
    m_engine.ChannelSetPosition(s.stream, 0, audio::POS_BYTE);
    rest(n);
}

// The stop routine's steps after its two engine calls; the end of a stream runs them alone.
void JingleConsole::rest(int n)
{
    JingleSlot& s = slotAt(n);
    s.playing = false;
    m_countdownTimers[std::size_t(n)]->stop();
    s.countdown = 0;
    Q_EMIT slotStopped(n);
    Q_EMIT slotChanged(n);
}

void JingleConsole::countdownTick(int n)
{
    JingleSlot& s = slotAt(n);
    s.remaining -= 1;
    s.countdown = s.remaining;
    Q_EMIT slotChanged(n);
}

void JingleConsole::fadeClick(int n)
{
    m_engine.ChannelSlideAttribute(slot(n).stream, audio::ATTRIB_VOL, 0.0f, fadeMs);
    QTimer* timer = m_fadeTimers[std::size_t(n)];
    if (!timer->isActive()) {
        timer->start();
        slotAt(n).fadePending = true;
        Q_EMIT slotChanged(n);
    }
}

void JingleConsole::fadeTick(int n)
{
    m_fadeTimers[std::size_t(n)]->stop();
    slotAt(n).fadePending = false;
    stopClick(n);
}

bool JingleConsole::takePress(int n, quint64 givenAt)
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

bool JingleConsole::pressPlay(int n, quint64 givenAt)
{
    if (isPlaying(n) || !slot(n).playable || !takePress(n, givenAt)) {
        return false;
    }
    playClick(n);
    return true;
}

bool JingleConsole::pressStop(int n, quint64 givenAt)
{
    if (!isPlaying(n) || !takePress(n, givenAt)) {
        return false;
    }
    stopClick(n);
    return true;
}

bool JingleConsole::pressSlot(int n, quint64 givenAt)
{
    return isPlaying(n) ? pressStop(n, givenAt) : pressPlay(n, givenAt);
}

void JingleConsole::fadeAll()
{
    for (int n = 1; n <= slotCount; ++n) {
        if (isPlaying(n)) {
            fadeClick(n);
        }
    }
}

void JingleConsole::escapePressed()
{
    const qint64 at = now();
    if (m_firstEscape && at - *m_firstEscape <= stopAllEscapeMs) {
        m_firstEscape.reset();
        stopAll();
    } else {
        m_firstEscape = at;
        fadeAll();
    }
}

void JingleConsole::stopAll()
{
    silenceHorn();
    for (int n = 1; n <= slotCount; ++n) {
        if (isPlaying(n) || slot(n).fadePending) {
            m_fadeTimers[std::size_t(n)]->stop();
            slotAt(n).fadePending = false;
            stopClick(n);
        }
    }
}

void JingleConsole::streamEnded(audio::Handle channel, std::uint32_t data)
{
    if (channel == 0) {
        return;
    }
    if (channel == m_prelistenStream) {
        stopPrelisten();
        return;
    }
    for (int n = 1; n <= slotCount; ++n) {
        if (slot(n).stream != channel) {
            continue;
        }
        // Stopped (or stopped and started again) between the end and now: the stop routine has already done
        // all of this, and a restarted jingle must not lose its playing state. The engine plays an ended stream
        // from its beginning at the next start, so the position stays.
        if (isPlaying(n) && m_engine.ChannelIsActive(channel) == audio::ACTIVE_STOPPED) {
            rest(n);
        }
        if (data == audio::ERROR_READ) {
            report(errorReportText(readErrorText(slot(n).path), audio::ERROR_READ));
        }
        return;
    }
}

void EndFileProc1(audio::Handle, audio::Handle channel, std::uint32_t data, void* user)
{
    auto* console = static_cast<JingleConsole*>(user);
    QMetaObject::invokeMethod(
        console, [console, channel, data] { console->streamEnded(channel, data); }, Qt::QueuedConnection);
}

QString readErrorText(const QString& path)
{
    return QStringLiteral("Die Datei %1 konnte nicht weitergelesen werden: der Datenträger meldet einen Lesefehler.\r\n"
                          "Der Platz ist wieder bereit.")
        .arg(path);
}

void OutputDeviceProc(int device, bool working, void* user)
{
    auto* console = static_cast<JingleConsole*>(user);
    QMetaObject::invokeMethod(
        console, [console, device, working] { console->outputChanged(device, working); }, Qt::QueuedConnection);
}

void OutputsProc1(void* user)
{
    auto* console = static_cast<JingleConsole*>(user);
    QMetaObject::invokeMethod(
        console, [console] { console->refreshOutputs(); }, Qt::QueuedConnection);
}

QString hallOutputLostText(const QString& output)
{
    return QStringLiteral("Die Tonausgabe ist ausgefallen: der Saal-Ausgang „%1“ ist nicht mehr da.\r\n"
                          "Der Saal bleibt still, bis er wieder da ist; im Ton-Fenster lässt sich ein anderer "
                          "Ausgang wählen.")
        .arg(output);
}

void LoudnessProc1(audio::Handle channel, void* user)
{
    auto* console = static_cast<JingleConsole*>(user);
    QMetaObject::invokeMethod(
        console, [console, channel] { console->loudnessMeasured(channel); }, Qt::QueuedConnection);
}

void JingleConsole::loudnessMeasured(audio::Handle channel)
{
    for (int n = 1; channel != 0 && n <= slotCount; ++n) {
        if (slot(n).stream == channel) {
            m_engine.ChannelGetLoudness(channel, &slotAt(n).loudness);
            Q_EMIT loudnessChanged(n);
            return;
        }
    }
}

void JingleConsole::setMatchLoudness(bool match)
{
    if (match != m_matchLoudness) {
        m_matchLoudness = match;
        Q_EMIT loudnessSettingsChanged();
    }
}

void JingleConsole::setLoudnessTarget(double lufs)
{
    lufs = std::clamp(lufs, loudness::minTargetLufs, loudness::maxTargetLufs);
    if (lufs != m_loudnessTarget) {
        m_loudnessTarget = lufs;
        Q_EMIT loudnessSettingsChanged();
    }
}

double JingleConsole::startGainDb(int n) const
{
    if (!m_matchLoudness) {
        return 0.0;
    }
    const auto gain = loudness::matchedGain(slot(n).loudness, m_loudnessTarget);
    return gain ? gain->db : 0.0;
}

void JingleConsole::outputChanged(int device, bool working)
{
    if (device == prelistenDevice) {
        qCWarning(lcOutput) << (working ? "the pre-listen output is back" : "the pre-listen output is gone");
        if (!working && m_prelistenSlot != 0) {
            stopPrelisten();
            report(errorReportText(prelistenLostText, audio::ERROR_DEVICE_LOST));
        }
        return;
    }
    // For whoever reads the log after the event; the operator sees the report.
    qCWarning(lcOutput) << (working ? "the sound output is back" : "the sound output is gone; the playing slots stop");
    if (working) {
        return; // nothing to show: the next press simply sounds again
    }
    stopAll();
    report(
        errorReportText(m_hallOutput.isEmpty() ? outputLostText : hallOutputLostText(outputDescription(m_hallOutput)),
                        audio::ERROR_DEVICE_LOST));
}

void JingleConsole::toggleVolume()
{
    m_quiet = !m_quiet;
    m_volumeSwitched = true;
    for (int n = 1; n <= volumeSwitchSlots; ++n) {
        m_engine.ChannelSetAttribute(slot(n).stream, audio::ATTRIB_VOL, m_quiet ? quietVolume : playVolume);
    }
    Q_EMIT volumeChanged(m_quiet);
}

QString JingleConsole::volumeSwitchText() const
{
    return m_quiet || !m_volumeSwitched ? QStringLiteral("Lautstärke 50 %") : QStringLiteral("Lautstärke 100 %");
}

void JingleConsole::setHornAmplitude(double amplitude)
{
    if (m_horn.Amplitude.exchange(amplitude) != amplitude) {
        Q_EMIT hornChanged();
    }
}

void JingleConsole::setHornFrequency(double frequency)
{
    if (m_horn.Frequency.exchange(frequency) != frequency) {
        Q_EMIT hornChanged();
    }
}

void JingleConsole::setHornAmplitudeFromSlider(int position)
{
    setHornAmplitude(hornsettings::amplitudeAt(position));
}

void JingleConsole::setHornFrequencyFromSlider(int position)
{
    setHornFrequency(hornsettings::frequencyAt(position));
}

void JingleConsole::raiseHornFrequency(int position)
{
    setHornFrequency(m_horn.Frequency > hornsettings::frequencyFloor ? hornsettings::frequencyAt(position)
                                                                     : hornsettings::frequencyFloor);
}

void JingleConsole::setHornDefaults()
{
    setHornFrequency(hornsettings::defaultFrequency);
    setHornAmplitude(hornsettings::defaultAmplitude);
}

void JingleConsole::setHornEnabled(bool enabled)
{
    if (enabled != m_hornEnabled) {
        m_hornEnabled = enabled;
        Q_EMIT hornEnabledChanged(enabled);
    }
}

void JingleConsole::holdHorn(HornHolder holder)
{
    if (!m_hornHolders.insert(holder).second || m_hornHolders.size() > 1) {
        return; // already sounding
    }
    if (!HupeAn(m_engine, m_horn)) {
        Error(QStringLiteral("Kann Wiedergabe nicht starten."));
    }
    Q_EMIT hornSoundingChanged(true);
}

void JingleConsole::releaseHorn(HornHolder holder)
{
    if (m_hornHolders.erase(holder) != 0 && m_hornHolders.empty()) {
        HupeAus(m_engine, m_horn);
        Q_EMIT hornSoundingChanged(false);
    }
}

void JingleConsole::silenceHorn()
{
    if (!m_hornHolders.empty()) {
        m_hornHolders.clear();
        HupeAus(m_engine, m_horn);
        Q_EMIT hornSoundingChanged(false);
    }
}

void JingleConsole::report(const QString& text)
{
    Q_EMIT errorReported(text);
}

void JingleConsole::Error(const QString& msg)
{
    reportError(msg, m_engine.ErrorGetCode());
}

void JingleConsole::reportError(const QString& msg, int errorCode)
{
    report(errorReportText(msg, errorCode));
}
