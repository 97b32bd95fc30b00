// The console model: the program's playback state, as one facade over parts of one concern each: the slots and
// their state machine (SlotDeck), the loads and playlist reads (JingleLoader), the outputs and the pre-listen
// (OutputRouting), the horn (HornControl), loudness matching (LoudnessMatching) and the engine's news (EngineNews).
// It knows no widget: the windows (and any other way to fire a jingle) call it, draw what its signals announce and
// read its state as one snapshot.
#pragma once

#include "bassladen.h"
#include "consolesnapshot.h"
#include "enginenews.h"
#include "horncontrol.h"
#include "jingleloader.h"
#include "loudnessmatching.h"
#include "outputrouting.h"
#include "playliststore.h"
#include "slotdeck.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <klangor/audio/engine.h>

class QAbstractItemModel;

class JingleConsole : public QObject
{
    Q_OBJECT

public:
    static constexpr int slotCount = SlotDeck::slotCount;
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
    const JingleSlot& slot(int n) const { return m_deck->slot(n); }
    SlotState state(int n) const { return m_deck->state(n); }
    bool isPlaying(int n) const { return m_deck->isPlaying(n); }
    // The stream of the slot started last, whether or not the start succeeded: the spectrum shows it.
    klangor::audio::Handle lied() const { return m_deck->lied(); }
    const PlaylistStore& playlist() const { return m_playlist; }
    // The playlist's lines for a list view to show; the model takes no edits, only the console changes the store.
    QAbstractItemModel* playlistModel() { return &m_playlist; }
    // The system calls with which the playlist is saved: tests put in calls that fail as on a full disk.
    void setPlaylistSaveCalls(const PlaylistStore::SaveCalls& calls) { m_playlist.setSaveCalls(calls); }

    // Loads the file at `path` into slot n (1..9). A stream the slot held before is let go first (releaseStream).
    // With background loads the slot is without a stream until its file is ready (a press meanwhile fails through
    // the slot's error path), and fills in then.
    void slot_laden(int n, const QString& path, LoadFrom from = LoadFrom::FileChoice);
    // Lets go of slot n's stream: runs the slot's stop routine if the slot plays, ends its pre-listen, frees the
    // stream and drops a load of the slot still under way. Anything that empties a slot goes through here, so no
    // jingle plays on out of its slot's reach.
    void releaseStream(int n);
    // Reads a playlist file into the store and assigns its first nine lines to the slots; slots 1 to 7 without a
    // line are emptied, 8 and 9 keep their files, and a "..." line empties its slot without a report. A file that
    // cannot be read changes nothing: false, and `message` holds the operator's message. With background loads the
    // file is read on a thread of its own: true at once, and a file that cannot be read is reported
    // (errorReported) with the same message; a slot whose file was chosen meanwhile keeps it.
    bool loadPlaylist(const QString& path, QString* message);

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
    // loaded; of several files only the first counts. Returns what the operator must be told (the load's own
    // message, the refusal, the files left out), or nothing.
    QString drop(int slot, const QStringList& paths);

    // Slot n's operations, as its buttons and timers run them.
    void playClick(int n) { m_deck->playClick(n); }
    void stopClick(int n) { m_deck->stopClick(n); } // the slot's stop routine
    void fadeClick(int n) { m_deck->fadeClick(n); }
    void countdownTick(int n) { m_deck->countdownTick(n); }
    void fadeTick(int n) { m_deck->fadeTick(n); }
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
    bool pressPlay(int n, quint64 givenAt = 0) { return m_deck->pressPlay(n, givenAt); }
    bool pressStop(int n, quint64 givenAt = 0) { return m_deck->pressStop(n, givenAt); }
    // Slot n's visible button: stop while the slot plays, else play.
    bool pressSlot(int n, quint64 givenAt = 0) { return m_deck->pressSlot(n, givenAt); }
    // The fade button of every playing slot.
    void fadeAll() { m_deck->fadeAll(); }
    // Esc, the operator's way out: the first fades every playing slot, a second within stopAllEscapeMs of it stops
    // them all at once (stopAll); a held Esc counts as pressed again.
    static constexpr qint64 stopAllEscapeMs = SlotDeck::stopAllEscapeMs;
    void escapePressed();
    // Runs the stop routine of every playing or fading slot, drops pending fade-outs and lets go of every horn
    // holder: everything falls silent at once.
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
    int prelistenSlot() const { return m_routing->prelistenSlot(); }
    // Its stream on the pre-listen output, 0 for none.
    klangor::audio::Handle prelistenStream() const { return m_routing->prelistenStream(); }
    // Starts slot n's pre-listen (ending another), or ends it when it is the one playing. Says whether it did.
    bool pressPrelisten(int n);
    void stopPrelisten() { m_routing->stopPrelisten(); }

    // The volume switch: slots 1 to 7 at 0.4 (quiet) or 0.7. It starts at full volume.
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
    // Matching was switched, or the target changed.
    void loudnessSettingsChanged();
    // The horn started or stopped sounding.
    void hornSoundingChanged(bool sounding);
    // The horn's loudness or pitch changed.
    void hornChanged();
    // An error report for the operator. It must be shown without blocking: the other slots stay usable.
    void errorReported(const QString& text);
    // The output list, or whether pre-listening is possible, changed.
    void outputsChanged();
    // The operator chose another output for `device` (hallDevice or prelistenDevice).
    void outputChoiceChanged(int device);
    // Slot n's pre-listen started or ended.
    void prelistenChanged(int n);

private:
    void stopAllFor(StopCause cause);
    void loadDefaultJingles();
    void load(int n, const QString& path, LoadFrom from, quint64 batch);
    bool assignPlaylist(const JingleLoader::PlaylistRead& read, QString* message);
    void takeEnd(klangor::audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause);

    klangor::audio::Engine& m_engine;
    std::array<std::uint32_t, 2> m_outdev{};
    PlaylistStore m_playlist;
    // The ticket of the last file chosen for slot n: a playlist read that was asked for before leaves it alone.
    std::array<quint64, slotCount + 1> m_choiceTicket{};
    // The parts, children of the console; the news first, so that it is gone last.
    EngineNews* m_news;
    LoudnessMatching* m_loudness;
    HornControl* m_horn;
    JingleLoader* m_loader;
    OutputRouting* m_routing;
    SlotDeck* m_deck;
};
