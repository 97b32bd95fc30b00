// The console model: the program's playback state, as one facade over parts of one concern each: the slots and
// their state machine (SlotDeck), the loads and playlist reads (JingleLoader), the outputs and the pre-listen
// (OutputRouting), the horn (HornControl), loudness matching (LoudnessMatching), the engine's news (EngineNews) and
// the pages of the show (ShowPages). Its slot-numbered calls and signals (slot n, 1..9) speak of the page shown; the
// page-numbered ones reach every page, and a jingle plays on, counts down, fades and ends while its page is hidden.
// It knows no widget: the windows (and any other way to fire a jingle) call it, draw what its signals announce and
// read its state as one snapshot.
#pragma once

#include "audio/bassladen.h"
#include "audio/engine/engine.h"
#include "console/consolesnapshot.h"
#include "console/enginenews.h"
#include "console/horncontrol.h"
#include "console/jingleloader.h"
#include "console/loudnessmatching.h"
#include "console/outputrouting.h"
#include "console/showpages.h"
#include "console/slotdeck.h"
#include "playlist/playliststore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class QAbstractItemModel;

class JingleConsole : public QObject
{
    Q_OBJECT

public:
    static constexpr int slotCount = SlotDeck::slotCount;
    static constexpr int maxPages = ShowPages::maxPages;
    using JingleSlot = SlotDeck::JingleSlot;
    using SlotState = SlotDeck::SlotState;
    using LoadFrom = ::LoadFrom;
    using Output = SoundOutput;
    using HornHolder = HornControl::Holder;
    using Clock = SlotDeck::Clock;

    explicit JingleConsole(klangor::audio::Engine& engine, QObject* parent = nullptr);
    ~JingleConsole() override;

    // Brings the engine up at program start: the version check, the no-output device, then the system's output;
    // once the output is open, the default jingles go into slots 1 to 3; then the horn gets its defaults. A failure
    // is shown with `showErrorBox`, which returns once the operator has closed the box; after a failure the program
    // survives, `restoreErrorBoxQuestion` puts the box's own question back. Fatal: the engine cannot be used.
    StartupOutcome start(const std::function<void(const QString& text)>& showErrorBox,
                         const std::function<void()>& restoreErrorBoxQuestion);
    // The devices start-up opened.
    const std::array<std::uint32_t, 2>& outdev() const { return m_outdev; }

    klangor::audio::Engine& engine() { return m_engine; }
    // Everything a view shows of the console, at this moment.
    ConsoleSnapshot snapshot() const;
    const JingleSlot& slot(int n) const { return slot(shownPage(), n); }
    SlotState state(int n) const { return state(shownPage(), n); }
    bool isPlaying(int n) const { return isPlaying(shownPage(), n); }
    // The same of slot n on any page.
    const JingleSlot& slot(int page, int n) const { return m_deck->slot(m_pages->deckSlot(page, n)); }
    SlotState state(int page, int n) const { return m_deck->state(m_pages->deckSlot(page, n)); }
    bool isPlaying(int page, int n) const { return m_deck->isPlaying(m_pages->deckSlot(page, n)); }
    // The stream of the slot started last, on whatever page, whether or not the start succeeded: the spectrum shows
    // it.
    klangor::audio::Handle lied() const { return m_deck->lied(); }
    const PlaylistStore& playlist() const { return playlist(shownPage()); }
    const PlaylistStore& playlist(int page) const { return m_pages->playlist(page); }
    // The shown page's playlist lines for a list view to show; the model takes no edits, only the console changes
    // the store. Another page shown has another model (pageShown).
    QAbstractItemModel* playlistModel() { return &m_pages->playlist(shownPage()); }
    // The system calls with which the playlists are saved: tests put in calls that fail as on a full disk.
    void setPlaylistSaveCalls(const PlaylistStore::SaveCalls& calls) { m_pages->setSaveCalls(calls); }

    // The pages of the show (see ShowPages), numbered 1..pageCount() in their order. At first there is one, "Seite 1".
    int pageCount() const { return m_pages->count(); }
    int shownPage() const { return m_pages->shown(); }
    const QString& pageName(int page) const { return m_pages->name(page); }
    // A jingle of the page plays or fades.
    bool pagePlaying(int page) const { return m_pages->playing(page); }
    // The playlist file the page's lines were last read from or saved to; empty for none.
    const QString& pagePlaylistFile(int page) const { return m_pages->playlistFile(page); }
    // Shows `page`: announced by pageShown, then slotChanged for each of the nine slots. Another page's pre-listen
    // ends.
    void showPage(int page) { m_pages->show(page); }
    // Adds a page at the end with an empty playlist and returns its number; 0 when the show has maxPages already.
    int addPage(const QString& name) { return m_pages->add(name); }
    // Removes `page`: its jingles stop (slotStopped and pageSlotStopped tell it), its slots are emptied. The last page
    // left stays: false. Where it was shown, the page that takes its place is shown.
    bool removePage(int page) { return m_pages->remove(page); }
    void renamePage(int page, const QString& name) { m_pages->rename(page, name); }
    // Loads a playlist into `page` as loadPlaylist loads it into the page shown.
    bool loadPlaylist(int page, const QString& path, QString* message)
    {
        return m_pages->loadPlaylist(page, path, message);
    }
    // Saves `page`'s playlist to `path` (see PlaylistStore::save); the page remembers the file.
    bool savePlaylist(int page, const QString& path, QString* reason)
    {
        return m_pages->savePlaylist(page, path, reason);
    }
    // Empties every slot of `page` and its playlist.
    void clearPage(int page) { m_pages->clear(page); }
    // A show (see ShowPages::open): its pages replace the show's; a playlist that cannot be read is reported, and its
    // page stays empty.
    void openShow(const std::vector<showfile::Page>& pages) { m_pages->open(pages); }
    // Reads the show file at `path` and opens it, its jingles looked for in its folder where they are not (see
    // ShowPages::openFile). A file that cannot be read, or is no show, changes nothing: false, and `message` holds
    // the operator's message. With background loads the show is read on a thread of its own: true at once, and a
    // file that cannot be read is reported (errorReported) with the same message; showNote says meanwhile when its
    // folder does not answer.
    bool openShowFile(const QString& path, QString* message) { return m_pages->openFile(path, message); }
    // Gathers the show, its playlists and every jingle into a new folder beside `showPath` (see showcollect);
    // showCollected tells how it went. False while a gathering is under way.
    bool collectShow(const QString& showPath) { return m_pages->collect(showPath); }
    // What the command line names: one playlist is loaded into the page shown, one show (*.kshow) is opened, several
    // playlists are opened as a show of a page each, named after its file. False, with the operator's `message`,
    // when a single file could not be read; nothing changed then.
    bool openFiles(const QStringList& paths, QString* message);
    // Saves the show (see ShowPages::save).
    bool saveShow(const QString& path, QString* reason) { return m_pages->save(path, reason); }
    // The folders whose playlist files a saved show never names (see ShowPages::setPassingFolders).
    void setPassingPlaylistFolders(const QStringList& starts) { m_pages->setPassingFolders(starts); }

    // Loads the file at `path` into slot n (1..9). A stream the slot held before is let go first (releaseStream).
    // With background loads the slot is without a stream until its file is ready (a press meanwhile fails through
    // the slot's error path), and fills in then.
    void slot_laden(int n, const QString& path, LoadFrom from = LoadFrom::FileChoice)
    {
        m_pages->loadFile(shownPage(), n, path, from);
    }
    // Lets go of slot n's stream: runs the slot's stop routine if the slot plays, ends its pre-listen, frees the
    // stream and drops a load of the slot still under way. Anything that empties a slot goes through here, so no
    // jingle plays on out of its slot's reach.
    void releaseStream(int n) { m_pages->release(shownPage(), n); }
    // Reads a playlist file into the store and assigns its first nine lines to the slots; slots 1 to 7 without a
    // line are emptied, 8 and 9 keep their files, and a "..." line empties its slot without a report. A file that
    // cannot be read changes nothing: false, and `message` holds the operator's message. With background loads the
    // file is read on a thread of its own: true at once, and a file that cannot be read is reported
    // (errorReported) with the same message; a slot whose file was chosen meanwhile keeps it.
    bool loadPlaylist(const QString& path, QString* message) { return loadPlaylist(shownPage(), path, message); }

    // Background loads (see JingleLoader): off as at construction, on as the program runs.
    void setBackgroundLoads(bool on) { m_loader->setBackground(on); }
    // Outputs opened in the background (see OutputRouting): off as at construction, on as the program runs.
    void setBackgroundOpens(bool on) { m_routing->setBackgroundOpens(on); }
    // Loads or playlist reads still under way.
    bool loading() const { return m_loader->loading(); }
    // For tests and benchmarks: waits up to `timeoutMs` for the loads under way and fills their slots in. Returns
    // whether none is left.
    bool waitForLoads(int timeoutMs) { return m_loader->waitForLoads(timeoutMs); }
    // Files dropped on the console: `slot` is the slot whose row they were dropped on, 0 for anywhere else; a path
    // is empty for what is no local file. A sound file on a slot goes in as a file choice, a playlist anywhere is
    // loaded into the page shown, a show anywhere is opened; of several files only the first counts. Returns what the
    // operator must be told (the load's own message, the refusal, the files left out), or nothing.
    QString drop(int slot, const QStringList& paths);

    // Slot n's operations, as its buttons and timers run them.
    void playClick(int n) { m_deck->playClick(shownSlot(n)); }
    void stopClick(int n) { m_deck->stopClick(shownSlot(n)); } // the slot's stop routine
    void fadeClick(int n) { m_deck->fadeClick(shownSlot(n)); }
    void countdownTick(int n) { m_deck->countdownTick(shownSlot(n)); }
    void fadeTick(int n) { m_deck->fadeTick(shownSlot(n)); }
    // Presses as an operator gives them, by touch, key or any other way in. A second press on the same slot's play
    // or stop button within bounceGuardMs of the last one taken is ignored (a bouncing touch screen, a double tap);
    // presses on other slots are never held back. A press on a button that is not there (play while the slot plays,
    // stop while it rests, play on a slot whose file could not be opened) does nothing. Each says whether the press
    // was taken.
    // `givenAt` is when the operator gave the press by the input event's own clock (QInputEvent::timestamp(),
    // milliseconds of the window system), 0 where there is none (the remote). Two presses that both have one are
    // judged by it: a bounce that waited in the window system's queue while the window's thread was busy with the
    // first press is still a bounce. Otherwise the console's clock at their arrival decides.
    // 300 ms: a finger's double tap lands 100 to 250 ms after the first (xdotool's "click 1 sleep 0.06 click 1" is
    // 160 ms apart by the server's stamps), and no operator stops a jingle on purpose that soon after starting it.
    static constexpr qint64 bounceGuardMs = SlotDeck::bounceGuardMs;
    bool pressPlay(int n, quint64 givenAt = 0) { return m_deck->pressPlay(shownSlot(n), givenAt); }
    bool pressStop(int n, quint64 givenAt = 0) { return m_deck->pressStop(shownSlot(n), givenAt); }
    // Slot n's visible button: stop while the slot plays, else play.
    bool pressSlot(int n, quint64 givenAt = 0) { return m_deck->pressSlot(shownSlot(n), givenAt); }
    // The fade button of every playing slot, on every page.
    void fadeAll() { m_deck->fadeAll(); }
    // Esc, the operator's way out: the first fades every playing slot, a second within stopAllEscapeMs of it stops
    // them all at once (stopAll); a held Esc counts as pressed again.
    static constexpr qint64 stopAllEscapeMs = SlotDeck::stopAllEscapeMs;
    void escapePressed();
    // Runs the stop routine of every playing or fading slot on every page, drops pending fade-outs and lets go of every
    // horn holder: everything falls silent at once.
    void stopAll();
    // Why everything is stopped at once: a second Esc, the operator's stop-all (button, remote, pad, command line),
    // or the hall's output lost. Told by allStopping before the slots' stop routines run.
    enum class StopCause { Escape, StopAll, OutputLost };

    // The outputs (see OutputRouting).
    static constexpr int hallDevice = OutputRouting::hallDevice;
    static constexpr int prelistenDevice = OutputRouting::prelistenDevice;
    // The outputs can be chosen: the sound server answered at start and the outputs are its own.
    bool outputChoice() const { return m_routing->outputChoice(); }
    // The server's outputs now, in its order; follows the server's events (outputsChanged).
    const QList<Output>& outputs() const { return m_routing->outputs(); }
    // An output's description as the desktop shows it; for one that vanished, as it was last listed.
    QString outputDescription(const QString& name) const { return m_routing->outputDescription(name); }
    const QString& hallOutput() const { return m_routing->output(hallDevice); }
    const QString& prelistenOutput() const { return m_routing->output(prelistenDevice); }
    // The operator's choice for `device` (hallDevice or prelistenDevice); the sound moves at once. Announced by
    // outputChoiceChanged.
    void setOutput(int device, const QString& name) { m_routing->setOutput(device, name); }
    // Before start: the outputs the settings file remembers. One absent at start is replaced by the default for this
    // run, with a note.
    void setRememberedOutputs(const QString& hall, const QString& prelisten);
    // What the window must say about the outputs: a remembered output missing at start, no sound server, a
    // pre-listen that has no output of its own. Empty when there is nothing to say.
    QString outputNote() const { return m_routing->outputNote(); }

    // Pre-listen: a slot's file from its start on the pre-listen output only, with the loudness gain its next start
    // in the hall would get. It is no play: the slot's state, countdown, the spectrum and the remote stay as they
    // are, and only the touch screen's window reaches it. One at a time.
    // Possible while the pre-listen output is open and is not the hall's output. It is opened once the two outputs
    // are apart, not before: at the first start both are the default output.
    bool prelistenAvailable() const { return m_routing->prelistenAvailable(); }
    // The slot whose file is pre-listened to, 0 for none.
    int prelistenSlot() const { return shownSlotOf(m_routing->prelistenSlot()); }
    // Its stream on the pre-listen output, 0 for none.
    klangor::audio::Handle prelistenStream() const { return m_routing->prelistenStream(); }
    // Starts slot n's pre-listen (ending another), or ends it when it is the one playing. Says whether it did.
    bool pressPrelisten(int n);
    void stopPrelisten() { m_routing->stopPrelisten(); }

    // The volume switch: slots 1 to 7 of every page at 0.4 (quiet) or 0.7. It starts at full volume.
    bool quiet() const { return m_deck->quiet(); }
    void toggleVolume() { m_deck->toggleVolume(); }
    // The switch's caption, wherever it is shown: "Lautstärke 50 %" at start and while quiet, "Lautstärke 100 %"
    // once it was switched back to full volume.
    QString volumeSwitchText() const { return m_deck->volumeSwitchText(); }

    // The horn (see HornControl). Each change of its loudness or pitch is announced by hornChanged.
    const HornState& horn() const { return m_horn->state(); }
    void setHornAmplitude(double amplitude) { m_horn->setAmplitude(amplitude); }
    void setHornFrequency(double frequency) { m_horn->setFrequency(frequency); }
    // The same from the settings window's sliders (hornsettings): what a slider's position stands for.
    void setHornAmplitudeFromSlider(int position) { setHornAmplitude(hornsettings::amplitudeAt(position)); }
    void setHornFrequencyFromSlider(int position) { setHornFrequency(hornsettings::frequencyAt(position)); }
    void raiseHornFrequency(int position) { m_horn->raiseFrequency(position); }
    void setHornDefaults() { m_horn->setDefaults(); }
    bool hornEnabled() const { return m_horn->enabled(); }
    void setHornEnabled(bool enabled) { m_horn->setEnabled(enabled); }
    // Whoever holds a horn button: the touch screen (both windows' buttons are one finger's) or a remote page or
    // sender, by any number that is its own.
    static constexpr HornHolder screenHornHolder = 0;
    void holdHorn(HornHolder holder) { m_horn->hold(holder); }
    void releaseHorn(HornHolder holder) { m_horn->release(holder); }
    bool holdsHorn(HornHolder holder) const { return m_horn->holds(holder); }
    bool hornSounding() const { return m_horn->sounding(); }

    // Milliseconds on a steady clock: what the bounce guard and the keys' timing go by. Tests set their own.
    void setClock(Clock clock) { m_deck->setClock(std::move(clock)); }
    qint64 now() const { return m_deck->now(); }

    // Loudness matching (see LoudnessMatching).
    bool matchLoudness() const { return m_loudness->matchLoudness(); }
    double loudnessTarget() const { return m_loudness->target(); }
    void setMatchLoudness(bool match) { m_loudness->setMatchLoudness(match); }
    void setLoudnessTarget(double lufs) { m_loudness->setTarget(lufs); }
    // The gain slot n's jingle gets at its next start, in dB: 0 with matching off or without a measurement.
    double startGainDb(int n) const;

    // The error report: the text as it is, or msg with the engine's current error code (a failed engine call).
    void report(const QString& text);
    void Error(const QString& msg);

Q_SIGNALS:
    // Anything of slot n changed: its stream, title, totals, countdown, playability or state.
    void slotChanged(int n);
    // Slot n has a new file whose length is measured (its total is set).
    void slotLoaded(int n);
    // Slot n was started (the marquee follows the last start) or its stop routine or end ran (the marquee rests).
    void slotStarted(int n);
    void slotStopped(int n);
    // The engine refused slot n's start (slotStarted came first): it sounded nowhere, and its stop routine follows.
    void startRefused(int n);
    // Every slot is about to be stopped at once, for `cause`; the slots' stopped signals follow in the same call.
    void allStopping(JingleConsole::StopCause cause);
    void volumeChanged(bool quiet);
    void hornEnabledChanged(bool enabled);
    // Slot n's loudness measurement arrived (or its stream changed, and with it the measurement).
    void loudnessChanged(int n);
    // Another page is shown (or the one shown was removed and another took its place); slotChanged for each of its
    // nine slots follows.
    void pageShown(int page);
    // A page was added, removed or renamed.
    void pagesChanged();
    // The signals of slot n above, for slot n of any page: the views that follow every page (the marquee, the pages'
    // playing marks, the as-run log) listen to these. Each comes right after its slot-numbered twin, where that one
    // is sent at all.
    void pageSlotChanged(int page, int n);
    void pageSlotLoaded(int page, int n);
    void pageSlotStarted(int page, int n);
    void pageSlotStopped(int page, int n);
    void pageStartRefused(int page, int n);
    void pageLoudnessChanged(int page, int n);
    // Matching was switched, or the target changed.
    void loudnessSettingsChanged();
    // The horn started or stopped sounding.
    void hornSoundingChanged(bool sounding);
    // The horn's loudness or pitch changed.
    void hornChanged();
    // An error report for the operator. It must be shown without blocking: the other slots stay usable.
    void errorReported(const QString& text);
    // What the windows say of a show being read (its folder does not answer); empty once there is nothing to say.
    void showNote(const QString& text);
    // A gathering of the show ended: what the operator is told of it.
    void showCollected(const QString& text);
    // The output list, or whether pre-listening is possible, changed.
    void outputsChanged();
    // The operator chose another output for `device` (hallDevice or prelistenDevice).
    void outputChoiceChanged(int device);
    // Slot n's pre-listen started or ended.
    void prelistenChanged(int n);

private:
    using SlotSignal = void (JingleConsole::*)(int n);
    using PageSlotSignal = void (JingleConsole::*)(int page, int n);

    // The deck's slot of slot n of the page shown, and the shown page's slot of a deck slot (0: on another page).
    int shownSlot(int n) const { return m_pages->deckSlot(shownPage(), n); }
    int shownSlotOf(int deckSlot) const;
    // Tells of deck slot g by `pageSignal`, and by `shownSignal` where its page is shown.
    void relay(int g, SlotSignal shownSignal, PageSlotSignal pageSignal);
    void relayDeck(void (SlotDeck::*deckSignal)(int), SlotSignal shownSignal, PageSlotSignal pageSignal);
    void stopAllFor(StopCause cause);
    void loadDefaultJingles();
    void takeEnd(klangor::audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause);

    klangor::audio::Engine& m_engine;
    std::array<std::uint32_t, 2> m_outdev{};
    // The parts, children of the console; the news first, so that it is gone last.
    EngineNews* m_news;
    LoudnessMatching* m_loudness;
    HornControl* m_horn;
    JingleLoader* m_loader;
    OutputRouting* m_routing;
    SlotDeck* m_deck;
    ShowPages* m_pages;
};
