#include "console/jingleconsole.h"

#include "console/programfolder.h"

#include <QDir>
#include <QFileInfo>

namespace audio = klangor::audio;

namespace {

// Only slots 1 to 7 are emptied before a playlist is assigned; 8 and 9 keep their files when the list is shorter.
constexpr int clearedSlots = 7;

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

QString playlistUnreadText(const JingleLoader::PlaylistRead& read)
{
    return QStringLiteral("Die Playliste konnte nicht gelesen werden:\r\n") + read.path + QStringLiteral("\r\n")
        + read.reason;
}

} // namespace

JingleConsole::JingleConsole(audio::Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_news(new EngineNews(engine, this))
    , m_loudness(new LoudnessMatching(this))
    , m_horn(new HornControl(engine, this))
    , m_loader(new JingleLoader(engine, this))
    , m_routing(new OutputRouting(engine, *m_news, this))
    , m_deck(new SlotDeck(engine, *m_news, *m_loudness, this))
{
    connect(m_news, &EngineNews::streamEnded, this, &JingleConsole::takeEnd);
    connect(m_news, &EngineNews::loudnessMeasured, m_deck, &SlotDeck::takeMeasurement);
    connect(m_news, &EngineNews::outputChanged, m_routing, &OutputRouting::takeDeviceState);
    connect(m_news, &EngineNews::outputsListed, m_routing, &OutputRouting::takeOutputs);
    connect(m_loader, &JingleLoader::loaded, m_deck, &SlotDeck::fillIn);
    connect(m_loader, &JingleLoader::playlistRead, this, [this](const JingleLoader::PlaylistRead& read) {
        QString message;
        if (!assignPlaylist(read, &message)) {
            report(message);
        }
    });

    connect(m_deck, &SlotDeck::slotChanged, this, &JingleConsole::slotChanged);
    connect(m_deck, &SlotDeck::slotLoaded, this, &JingleConsole::slotLoaded);
    connect(m_deck, &SlotDeck::slotStarted, this, &JingleConsole::slotStarted);
    connect(m_deck, &SlotDeck::slotStopped, this, &JingleConsole::slotStopped);
    connect(m_deck, &SlotDeck::startRefused, this, &JingleConsole::startRefused);
    connect(m_deck, &SlotDeck::volumeChanged, this, &JingleConsole::volumeChanged);
    connect(m_deck, &SlotDeck::loudnessChanged, this, &JingleConsole::loudnessChanged);
    connect(m_loudness, &LoudnessMatching::changed, this, &JingleConsole::loudnessSettingsChanged);
    connect(m_horn, &HornControl::changed, this, &JingleConsole::hornChanged);
    connect(m_horn, &HornControl::enabledChanged, this, &JingleConsole::hornEnabledChanged);
    connect(m_horn, &HornControl::soundingChanged, this, &JingleConsole::hornSoundingChanged);
    connect(m_routing, &OutputRouting::outputsChanged, this, &JingleConsole::outputsChanged);
    connect(m_routing, &OutputRouting::outputChoiceChanged, this, &JingleConsole::outputChoiceChanged);
    connect(m_routing, &OutputRouting::prelistenChanged, this, &JingleConsole::prelistenChanged);
    connect(m_routing, &OutputRouting::hallLost, this, [this](const QString& text) {
        stopAllFor(StopCause::OutputLost);
        report(text);
    });
    connect(m_deck, &SlotDeck::playedIntoSilence, this, [this] { report(m_routing->silentHallReport()); });
    connect(m_deck, &SlotDeck::errorReported, this, &JingleConsole::errorReported);
    connect(m_horn, &HornControl::errorReported, this, &JingleConsole::errorReported);
    connect(m_routing, &OutputRouting::errorReported, this, &JingleConsole::errorReported);
}

// Every part that holds streams lets go of them before the news goes, so no notification reaches a part that is gone.
JingleConsole::~JingleConsole()
{
    delete m_deck;
    delete m_routing;
    delete m_loader;
    delete m_horn;
    delete m_loudness;
    delete m_news;
}

StartupOutcome JingleConsole::start(const std::function<void(const QString& text)>& showErrorBox,
                                    const std::function<void()>& restoreErrorBoxQuestion)
{
    m_routing->chooseAtStart();
    bool hallOpen = false;
    BassLadenHooks hooks;
    hooks.showErrorBox = showErrorBox;
    hooks.restoreErrorBoxQuestion = restoreErrorBoxQuestion;
    // The default jingles are loaded once the hall output is open, and only then.
    hooks.loadDefaultJingles = [this, &hallOpen] {
        hallOpen = true;
        loadDefaultJingles();
    };
    hooks.setHornDefaults = [this] { setHornDefaults(); };
    const StartupOutcome outcome = bassLaden(m_engine, m_outdev, hooks);
    m_routing->hallOpened(hallOpen && outcome == StartupOutcome::Running);
    return outcome;
}

void JingleConsole::setRememberedOutputs(const QString& hall, const QString& prelisten)
{
    m_routing->setRememberedOutputs(hall, prelisten);
}

ConsoleSnapshot JingleConsole::snapshot() const
{
    ConsoleSnapshot shown;
    for (int n = 1; n <= slotCount; ++n) {
        const JingleSlot& s = slot(n);
        shown.slotViews[std::size_t(n)] = SlotView{.title = s.title,
                                                   .shownTotal = s.shownTotal,
                                                   .countdown = s.countdown,
                                                   .state = state(n),
                                                   .holdsFile = s.stream != 0,
                                                   .playable = s.playable && s.stream != 0,
                                                   .loudness = s.loudness,
                                                   .startGain = m_deck->startGain(n)};
    }
    shown.quiet = quiet();
    shown.volumeText = volumeSwitchText();
    shown.hornEnabled = hornEnabled();
    shown.hornSounding = hornSounding();
    shown.matchLoudness = matchLoudness();
    shown.loudnessTarget = loudnessTarget();
    shown.prelistenAvailable = prelistenAvailable();
    shown.prelistenSlot = prelistenSlot();
    return shown;
}

bool JingleConsole::pressPrelisten(int n)
{
    if (prelistenSlot() == n) {
        stopPrelisten();
        return true;
    }
    return m_routing->startPrelisten(n, slot(n).stream, SlotDeck::playVolume, float(loudness::linear(startGainDb(n))));
}

double JingleConsole::startGainDb(int n) const
{
    const auto gain = m_deck->startGain(n);
    return gain ? gain->db : 0.0;
}

void JingleConsole::loadDefaultJingles()
{
    for (int n = 1; n <= int(defaultJingles.size()); ++n) {
        slot_laden(n, defaultJinglePath(defaultJingles[std::size_t(n - 1)]));
    }
}

void JingleConsole::releaseStream(int n)
{
    if (prelistenSlot() == n) {
        stopPrelisten();
    }
    m_deck->release(n);
    m_loader->forget(n);
}

void JingleConsole::slot_laden(int n, const QString& path, LoadFrom from)
{
    m_choiceTicket[std::size_t(n)] = m_loader->nextTicket();
    load(n, path, from, 0);
}

void JingleConsole::load(int n, const QString& path, LoadFrom from, quint64 batch)
{
    releaseStream(n);
    if (from == LoadFrom::FileChoice) {
        m_playlist.setLine(n - 1, path);
    }
    m_loader->load(n, path, from, batch);
}

bool JingleConsole::loadPlaylist(const QString& path, QString* message)
{
    const auto read = m_loader->readPlaylist(path);
    return !read || assignPlaylist(*read, message);
}

bool JingleConsole::assignPlaylist(const JingleLoader::PlaylistRead& read, QString* message)
{
    if (!read.decoded) {
        *message = playlistUnreadText(read);
        return false;
    }
    m_playlist.assign(*read.decoded);
    const QStringList lines = m_playlist.lines();
    const int assigned = std::min<int>(int(lines.size()), slotCount);
    // A slot whose file was chosen after the playlist was asked for keeps it.
    const auto chosenSince = [&](int n) { return m_choiceTicket[std::size_t(n)] > read.ticket; };

    for (int n = 1; n <= clearedSlots; ++n) {
        if (chosenSince(n)) {
            continue;
        }
        // A slot that gets a new file has its old stream let go by its load; one left without a file is released
        // here, so nothing plays on that its stop button can no longer reach.
        if (n > assigned) {
            releaseStream(n);
        }
        m_deck->showEmpty(n);
    }
    const quint64 batch = m_loader->nextTicket();
    for (int n = 1; n <= assigned; ++n) {
        if (chosenSince(n)) {
            continue;
        }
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

void JingleConsole::escapePressed()
{
    if (m_deck->secondEscape()) {
        stopAllFor(StopCause::Escape);
    } else {
        fadeAll();
    }
}

void JingleConsole::stopAll()
{
    stopAllFor(StopCause::StopAll);
}

void JingleConsole::stopAllFor(StopCause cause)
{
    Q_EMIT allStopping(cause);
    m_horn->silence();
    m_deck->stopAll();
}

void JingleConsole::takeEnd(audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause)
{
    if (stream != 0 && stream == prelistenStream()) {
        stopPrelisten();
        return;
    }
    m_deck->takeEnd(stream, play, cause);
}

void JingleConsole::report(const QString& text)
{
    Q_EMIT errorReported(text);
}

void JingleConsole::Error(const QString& msg)
{
    report(errorReportText(msg, m_engine.ErrorGetCode()));
}
