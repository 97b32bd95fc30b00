/*
 * Builds the console's parts, connects them and translates between their slot numbers and the
 * operator's. Engine news and finished loads flow into the deck and the routing; the deck's
 * signals come back with deck slot numbers, which relay turns into a page and a slot through
 * m_pages. Start-up runs through bassLaden, which gets its work as hooks. The second Esc, the
 * stop-all and a lost hall output share one path, stopAllFor.
 */
#include "console/jingleconsole.h"

#include "console/programfolder.h"
#include "playlist/filekind.h"

#include <QDir>
#include <QFileInfo>

namespace audio = klangor::audio;

namespace {

// The default jingles of slots 1-3: beside the program in a build folder, in the data folder once installed.
const QString installedJingleFolder = QStringLiteral("../share/klangor/");
const std::array<QString, 3> defaultJingles{QStringLiteral("Reiten - Star Wars (Einmarsch).mp3"),
                                            QStringLiteral("Reiten - Fanfahre.mp3"),
                                            QStringLiteral("Reiten - Frei Weg (Galopp).mp3")};

// The program's own folder wins, so a build folder keeps its jingles even with an installed copy around. A jingle
// found in neither place is looked for beside the program, so the report names the folder it always had.
QString defaultJinglePath(const QString& name)
{
    // The name is appended without a separator, so programFolder() must end in a slash.
    const QString besideProgram = programFolder() + name;
    if (QFileInfo::exists(besideProgram)) {
        return besideProgram;
    }
    // cleanPath resolves the "..": from /usr/bin/ the result is /usr/share/klangor/ plus the name.
    const QString installed = QDir::cleanPath(programFolder() + installedJingleFolder + name);
    return QFileInfo::exists(installed) ? installed : besideProgram;
}

} // namespace

// The order of creation follows the members' declaration and matters: the routing and the deck
// take the news, and the pages take the deck, the loader and the routing, so each must exist
// before it is handed on.
JingleConsole::JingleConsole(audio::Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_news(new EngineNews(engine, this))
    , m_loudness(new LoudnessMatching(this))
    , m_horn(new HornControl(engine, this))
    , m_loader(new JingleLoader(engine, this))
    , m_routing(new OutputRouting(engine, *m_news, this))
    , m_deck(new SlotDeck(engine, *m_news, *m_loudness, this))
    , m_pages(new ShowPages(*m_deck, *m_loader, *m_routing, this))
{
    // Ends come to the console first and not straight to the deck, because a pre-listen's stream
    // can end too and belongs to the routing.
    connect(m_news, &EngineNews::streamEnded, this, &JingleConsole::takeEnd);
    connect(m_news, &EngineNews::loudnessMeasured, m_deck, &SlotDeck::takeMeasurement);
    connect(m_news, &EngineNews::outputChanged, m_routing, &OutputRouting::takeDeviceState);
    connect(m_news, &EngineNews::outputsListed, m_routing, &OutputRouting::takeOutputs);
    connect(m_loader, &JingleLoader::loaded, m_deck, &SlotDeck::fillIn);
    connect(m_pages, &ShowPages::errorReported, this, &JingleConsole::report);
    connect(m_pages, &ShowPages::pagesChanged, this, &JingleConsole::pagesChanged);
    connect(m_pages, &ShowPages::showNote, this, &JingleConsole::showNote);
    connect(m_pages, &ShowPages::showCollected, this, &JingleConsole::showCollected);
    // After a page change every slot number stands for another deck slot, so all nine are
    // announced as changed, once listeners know the page.
    connect(m_pages, &ShowPages::shownChanged, this, [this](int page) {
        Q_EMIT pageShown(page);
        for (int n = 1; n <= slotCount; ++n) {
            Q_EMIT slotChanged(n);
        }
    });

    relayDeck(&SlotDeck::slotChanged, &JingleConsole::slotChanged, &JingleConsole::pageSlotChanged);
    relayDeck(&SlotDeck::slotLoaded, &JingleConsole::slotLoaded, &JingleConsole::pageSlotLoaded);
    relayDeck(&SlotDeck::slotStarted, &JingleConsole::slotStarted, &JingleConsole::pageSlotStarted);
    relayDeck(&SlotDeck::slotStopped, &JingleConsole::slotStopped, &JingleConsole::pageSlotStopped);
    relayDeck(&SlotDeck::startRefused, &JingleConsole::startRefused, &JingleConsole::pageStartRefused);
    relayDeck(&SlotDeck::loudnessChanged, &JingleConsole::loudnessChanged, &JingleConsole::pageLoudnessChanged);
    connect(m_deck, &SlotDeck::volumeChanged, this, &JingleConsole::volumeChanged);
    connect(m_loudness, &LoudnessMatching::changed, this, &JingleConsole::loudnessSettingsChanged);
    connect(m_horn, &HornControl::changed, this, &JingleConsole::hornChanged);
    connect(m_horn, &HornControl::enabledChanged, this, &JingleConsole::hornEnabledChanged);
    connect(m_horn, &HornControl::soundingChanged, this, &JingleConsole::hornSoundingChanged);
    connect(m_routing, &OutputRouting::outputsChanged, this, &JingleConsole::outputsChanged);
    connect(m_routing, &OutputRouting::outputChoiceChanged, this, &JingleConsole::outputChoiceChanged);
    // g is a deck slot. shownSlotOf gives 0 when its page is hidden, and then nothing is
    // announced, as the signal carries no page.
    connect(m_routing, &OutputRouting::prelistenChanged, this, [this](int g) {
        if (const int n = shownSlotOf(g)) {
            Q_EMIT prelistenChanged(n);
        }
    });
    // The stop comes before the report, so everything is already silent when the operator is told
    // why.
    connect(m_routing, &OutputRouting::hallLost, this, [this](const QString& text) {
        stopAllFor(StopCause::OutputLost);
        report(text);
    });
    connect(m_deck, &SlotDeck::playedIntoSilence, this,
            [this](int error) { report(m_routing->silentHallReport(error)); });
    connect(m_deck, &SlotDeck::errorReported, this, &JingleConsole::errorReported);
    connect(m_horn, &HornControl::errorReported, this, &JingleConsole::errorReported);
    connect(m_routing, &OutputRouting::errorReported, this, &JingleConsole::errorReported);
}

// Every part that holds streams lets go of them before the news goes, so no notification reaches a part that is gone.
JingleConsole::~JingleConsole()
{
    // Deleted in the reverse order of creation. Left to QObject, the children would go in the
    // order they were added, the news first, while other parts still hold watched streams. A child
    // deleted here leaves the parent's list, so it is not deleted twice.
    delete m_pages;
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
    // Must precede bassLaden, which opens the output chosen here.
    m_routing->chooseAtStart();
    bool hallOpen = false;
    BassLadenHooks hooks;
    hooks.showErrorBox = showErrorBox;
    hooks.restoreErrorBoxQuestion = restoreErrorBoxQuestion;
    // The default jingles are loaded once the hall output is open, and only then.
    hooks.loadDefaultJingles = [this, &hallOpen] {
        // hallOpen is a local captured by reference, so this hook may run only while start is
        // still on the stack.
        hallOpen = true;
        loadDefaultJingles();
    };
    hooks.setHornDefaults = [this] { setHornDefaults(); };
    const StartupOutcome outcome = bassLaden(m_engine, m_outdev, hooks);
    // Both conditions are needed: the hook shows that the output opened, the outcome that start-up
    // went through to the end.
    m_routing->hallOpened(hallOpen && outcome == StartupOutcome::Running);
    return outcome;
}

void JingleConsole::setRememberedOutputs(const QString& hall, const QString& prelisten)
{
    m_routing->setRememberedOutputs(hall, prelisten);
}

void JingleConsole::relayDeck(void (SlotDeck::*deckSignal)(int), SlotSignal shownSignal, PageSlotSignal pageSignal)
{
    // One lambda per deck signal carries the pair of console signals, so a new slot signal needs
    // only one more relayDeck line in the constructor.
    connect(m_deck, deckSignal, this, [this, shownSignal, pageSignal](int g) { relay(g, shownSignal, pageSignal); });
}

void JingleConsole::relay(int g, SlotSignal shownSignal, PageSlotSignal pageSignal)
{
    // A deck slot that belongs to no page has no number to announce, so its signal is dropped.
    const std::optional<ShowPages::Place> place = m_pages->placeOf(g);
    if (!place) {
        return;
    }
    // With page 1 shown, a change in slot 3 of page 2 sends only the page signal with (2, 3); in
    // slot 3 of page 1 it sends the slot signal with 3, then the page signal with (1, 3).
    if (place->page == shownPage()) {
        Q_EMIT(this->*shownSignal)(place->n);
    }
    Q_EMIT(this->*pageSignal)(place->page, place->n);
}

int JingleConsole::shownSlotOf(int deckSlot) const
{
    // Deck slot 0 means none and is caught before placeOf is asked.
    const std::optional<ShowPages::Place> place = deckSlot == 0 ? std::nullopt : m_pages->placeOf(deckSlot);
    return place && place->page == shownPage() ? place->n : 0;
}

ConsoleSnapshot JingleConsole::snapshot() const
{
    ConsoleSnapshot shown;
    for (int n = 1; n <= slotCount; ++n) {
        const JingleSlot& s = slot(n);
        // playable needs the stream as well as the slot's own flag, so a slot still waiting for a
        // background load is not shown as playable.
        shown.slotViews[std::size_t(n)] = SlotView{.title = s.title,
                                                   .shownTotal = s.shownTotal,
                                                   .countdown = s.countdown,
                                                   .state = state(n),
                                                   .holdsFile = s.stream != 0,
                                                   .playable = s.playable && s.stream != 0,
                                                   .loudness = s.loudness,
                                                   .startGain = m_deck->startGain(shownSlot(n))};
    }
    // Appended in page order, which puts page p in row p - 1.
    for (int page = 1; page <= pageCount(); ++page) {
        shown.pages.push_back(PageView{.name = pageName(page), .playing = pagePlaying(page)});
    }
    shown.shownPage = shownPage();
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
    // prelistenSlot() is 0 for a pre-listen on a hidden page, so pressing the same number on the
    // shown page starts a new one instead of ending that one.
    if (prelistenSlot() == n) {
        stopPrelisten();
        return true;
    }
    return m_routing->startPrelisten(shownSlot(n), slot(n).stream, SlotDeck::playVolume,
                                     float(loudness::linear(startGainDb(n))));
}

double JingleConsole::startGainDb(int n) const
{
    const auto gain = m_deck->startGain(shownSlot(n));
    // Without a gain the answer is 0 dB, which leaves the level as it is.
    return gain ? gain->db : 0.0;
}

void JingleConsole::loadDefaultJingles()
{
    // Slots count from 1 and the array from 0: slot 3 takes defaultJingles[2].
    for (int n = 1; n <= int(defaultJingles.size()); ++n) {
        slot_laden(n, defaultJinglePath(defaultJingles[std::size_t(n - 1)]));
    }
}

bool JingleConsole::openFiles(const QStringList& paths, QString* message)
{
    // A single file reports its failure through the return value and message. Several files are
    // each taken as a playlist page without a look at their kind, and the answer is true even if
    // one cannot be read, since openShow reports that itself.
    if (paths.size() == 1) {
        return fileKindOf(paths[0]) == FileKind::Show ? openShowFile(paths[0], message)
                                                      : loadPlaylist(paths[0], message);
    }
    std::vector<showfile::Page> pages;
    for (const QString& path : paths) {
        // The path is made absolute so that the page does not depend on the working directory.
        pages.push_back(showfile::Page{ShowPages::pageNameOf(path), QFileInfo(path).absoluteFilePath()});
    }
    openShow(pages);
    return true;
}

// The first path alone decides what happens. An empty list yields an empty path through value(0),
// without reading past the end.
QString JingleConsole::drop(int slot, const QStringList& paths)
{
    // Only what the choose button's and the load button's dialogs offer is taken.
    const QString first = paths.value(0);
    const FileKind kind = fileKindOf(first);
    QString message;
    if (kind == FileKind::Playlist) {
        // The message is returned only for a failed load; after a success it is cleared, so that
        // an empty answer means there is nothing to tell.
        if (loadPlaylist(first, &message)) {
            message.clear();
        }
    } else if (kind == FileKind::Show) {
        if (openShowFile(first, &message)) {
            message.clear();
        }
    } else if (isSoundFile(kind)) {
        // Only a sound file needs a slot, so slot 0 is refused here and not for playlists or
        // shows.
        if (slot == 0) {
            return QStringLiteral("Eine Sound-Datei bitte auf einen der neun Plätze ziehen.");
        }
        slot_laden(slot, first, LoadFrom::FileChoice);
    } else {
        return QStringLiteral("Nur Sound-Dateien (wav, mp3) und Playlisten (lst) können abgelegt werden.");
    }
    // With three files dropped, a first one that loads gives just this note; one that fails gives
    // its own message, a line break, then the note. The refusals above return earlier and go
    // without it.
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
    // Sent first, so that listeners already know the cause when the slots' stopped signals arrive.
    Q_EMIT allStopping(cause);
    m_horn->silence();
    m_deck->stopAll();
}

void JingleConsole::takeEnd(audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause)
{
    // prelistenStream() is 0 when nothing is pre-listened to, so without the check for 0 an empty
    // handle would match it.
    if (stream != 0 && stream == prelistenStream()) {
        stopPrelisten();
        return;
    }
    // The play number goes along because the news was queued: the stream may have been started
    // again since, and the number tells which play ended.
    m_deck->takeEnd(stream, play, cause);
}

void JingleConsole::report(const QString& text)
{
    Q_EMIT errorReported(text);
}

void JingleConsole::Error(const QString& msg)
{
    // The code is read at this moment, so call this straight after the failed engine call, before
    // another one can change it.
    report(errorReportText(msg, m_engine.ErrorGetCode()));
}
