// The console model: the nine jingle slots with their streams, countdowns and fade-outs, the volume switch, the
// horn and the playlist store. It owns the program's playback state and knows no widget: the windows (and any
// other way to fire a jingle) call it and draw what its signals announce.
#pragma once

#include "bassladen.h"
#include "horn.h"
#include "playliststore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <klangor/audio/engine.h>
#include <memory>
#include <optional>
#include <set>

class QAbstractItemModel;
class QTimer;

class JingleConsole : public QObject
{
    Q_OBJECT

public:
    static constexpr int slotCount = 9;

    // One slot's state. A slot is ready (with or without a stream), playing, or fading (playing with a fade-out
    // under way); a fade pressed on a slot at rest still runs the stop routine when its second is up.
    struct JingleSlot
    {
        klangor::audio::Handle stream = 0; // 0: no stream
        QString title; // the shown name of the slot's file; null until a file or a playlist reached the slot
        QString path; // the file of the slot's stream, as it was given
        std::int32_t total = 0; // length of the slot's file in whole seconds, set by a successful load only
        std::int32_t shownTotal = 0; // what the slot's total reads: the total, 0 after a playlist emptied the slot
        std::int32_t remaining = 0; // countdown in seconds, may go below zero
        std::int32_t countdown = 0; // what the countdown display reads, in seconds
        bool playable = true; // the play button takes presses (a file chosen for the slot could not be opened)
        bool playing = false;
        bool fadePending = false; // the fade timer runs: the stop routine follows
        klangor::audio::Loudness loudness; // of the slot's stream, as the engine's analysis last told it
    };
    enum class SlotState { Ready, Playing, Fading };

    // How a file reaches a slot. A file choice also writes the path into the slot's store line, sets the
    // countdown to the total and makes the slot unplayable when the file cannot be opened; a playlist load does
    // none of these three.
    enum class LoadFrom { FileChoice, Playlist };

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
    const JingleSlot& slot(int n) const { return m_slots[std::size_t(n)]; }
    SlotState state(int n) const;
    bool isPlaying(int n) const { return slot(n).playing; }
    // The stream of the slot started last, whether or not the start succeeded: the spectrum shows it.
    klangor::audio::Handle lied() const { return m_lied; }
    const PlaylistStore& playlist() const { return m_playlist; }
    // The playlist's lines for a list view to show; the model takes no edits, only the console changes the store.
    QAbstractItemModel* playlistModel() { return &m_playlist; }
    // The system calls with which the playlist is saved: tests put in calls that fail as on a full disk.
    void setPlaylistSaveCalls(const PlaylistStore::SaveCalls& calls) { m_playlist.setSaveCalls(calls); }

    // Loads the file at `path` into slot n (1..9). A stream the slot held before is let go first (releaseStream).
    // With background loads the slot is without a stream until its file is ready (a press meanwhile fails through
    // the slot's error path), and fills in then.
    void slot_laden(int n, const QString& path, LoadFrom from = LoadFrom::FileChoice);
    // Lets go of slot n's stream: runs the slot's stop routine if the slot plays, frees the stream and drops a load
    // of the slot still under way. Anything that empties a slot goes through here, so no jingle plays on out of its
    // slot's reach.
    void releaseStream(int n);
    // Reads a playlist file into the store and assigns its first nine lines to the slots; slots 1 to 7 without a
    // line are emptied, 8 and 9 keep their files, and a "..." line empties its slot without a report. A file that
    // cannot be read changes nothing: false, and `message` holds the operator's message.
    bool loadPlaylist(const QString& path, QString* message);

    // Background loads: a file is opened, read and measured on a thread of its own, so the window never waits on a
    // medium (a slow stick or share, one that hangs). The slots fill in as their files are ready, those of one
    // playlist in its order, with the reports a load gives. Off (as at construction): slot_laden returns with the
    // slot filled in.
    void setBackgroundLoads(bool on) { m_backgroundLoads = on; }
    // Loads still under way.
    bool loading() const { return !m_loads.empty(); }
    // For tests and benchmarks: waits up to `timeoutMs` for the loads under way and fills their slots in. Returns
    // whether none is left.
    bool waitForLoads(int timeoutMs);
    // Files dropped on the console: `slot` is the slot whose row they were dropped on, 0 for anywhere else; a path
    // is empty for what is no local file. A sound file on a slot goes in as a file choice, a playlist anywhere is
    // loaded; of several files only the first counts. Returns what the operator must be told (the load's own
    // message, the refusal, the files left out), or nothing.
    QString drop(int slot, const QStringList& paths);

    // Slot n's operations, as its buttons and timers run them.
    void playClick(int n);
    void stopClick(int n); // the slot's stop routine
    void fadeClick(int n);
    void countdownTick(int n);
    void fadeTick(int n);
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
    static constexpr qint64 bounceGuardMs = 300;
    bool pressPlay(int n, quint64 givenAt = 0);
    bool pressStop(int n, quint64 givenAt = 0);
    // Slot n's visible button: stop while the slot plays, else play.
    bool pressSlot(int n, quint64 givenAt = 0);
    // The fade button of every playing slot.
    void fadeAll();
    // Esc, the operator's way out: the first fades every playing slot, a second within stopAllEscapeMs of it stops
    // them all at once (stopAll); a held Esc counts as pressed again.
    static constexpr qint64 stopAllEscapeMs = 1000;
    void escapePressed();
    // Runs the stop routine of every playing or fading slot and drops pending fade-outs: everything falls silent
    // at once.
    void stopAll();
    // The end of the stream `channel` (UI thread; EndFileProc1 hands it here, with the notification's `data`). Acts
    // on the slot that owns the stream, if that slot still plays it; a stream that belongs to no slot any more
    // changes nothing. An end because the file's medium failed a read (`data` ERROR_READ) is reported, naming the
    // file; the slot is ready again.
    void streamEnded(klangor::audio::Handle channel, std::uint32_t data = 0);

    // Output `device` stopped working (`working` false) or works again (UI thread; OutputDeviceProc hands it here).
    // A loss of the hall output (device 1) is reported once, and every playing slot goes back to ready through its
    // stop routine; presses then fail through the slots' error path until the output is back. A loss of the
    // pre-listen output (device 2) ends a pre-listen, reported once when one was playing.
    void outputChanged(int device, bool working);

    // The outputs. The hall sound (device 1) and the pre-listen (device 2) each go to an output of the sound server
    // chosen by its name, or to the system's default output (an empty name), which they follow as it changes. A
    // chosen output that vanishes during a show is not replaced by another: the hall stays silent until it is back
    // (see the README), and the operator may choose another output at once.
    static constexpr int hallDevice = 1;
    static constexpr int prelistenDevice = 2;
    struct Output
    {
        QString name; // the server's name
        QString description; // as the desktop shows it
        bool isDefault = false;
    };
    // The outputs can be chosen: the sound server answered at start and the outputs are its own.
    bool outputChoice() const { return m_outputChoice; }
    // The server's outputs now, in its order; follows the server's events (outputsChanged).
    const QList<Output>& outputs() const { return m_outputs; }
    // An output's description as the desktop shows it; for one that vanished, as it was last listed.
    QString outputDescription(const QString& name) const;
    const QString& hallOutput() const { return m_hallOutput; }
    const QString& prelistenOutput() const { return m_prelistenOutput; }
    // The operator's choice; the sound moves at once. Announced by outputChoiceChanged.
    void setHallOutput(const QString& name);
    void setPrelistenOutput(const QString& name);
    // Before start: the outputs the settings file remembers. One absent at start is replaced by the default for this
    // run, with a note.
    void setRememberedOutputs(const QString& hall, const QString& prelisten);
    // What the window must say about the outputs: a remembered output missing at start, no sound server, a
    // pre-listen that has no output of its own. Empty when there is nothing to say.
    QString outputNote() const;
    // The output list changed (UI thread; OutputsProc1 hands it here).
    void refreshOutputs();

    // Pre-listen: a slot's file from its start on the pre-listen output only, with the loudness gain its next start
    // in the hall would get. It is no play: the slot's state, countdown, the spectrum and the remote stay as they
    // are, and only the touch screen's window reaches it. One at a time.
    // Possible while the pre-listen output is open and is not the hall's output. It is opened once the two outputs
    // are apart, not before: at the first start both are the default output.
    bool prelistenAvailable() const;
    // The slot whose file is pre-listened to, 0 for none.
    int prelistenSlot() const { return m_prelistenSlot; }
    // Its stream on the pre-listen output, 0 for none.
    klangor::audio::Handle prelistenStream() const { return m_prelistenStream; }
    // Starts slot n's pre-listen (ending another), or ends it when it is the one playing. Says whether it did.
    bool pressPrelisten(int n);
    void stopPrelisten();

    // The volume switch: slots 1 to 7 at 0.4 (quiet) or 0.7. It starts at full volume.
    bool quiet() const { return m_quiet; }
    void toggleVolume();
    // The switch's caption, wherever it is shown: "Lautstärke 50 %" at start and while quiet, "Lautstärke 100 %"
    // once it was switched back to full volume.
    QString volumeSwitchText() const;

    // The horn: its parameters, whether its button is offered on the main window, and the sound while held.
    const HornState& horn() const { return m_horn; }
    // Loudness (on the 16-bit scale) and pitch (Hz); a sounding horn follows at once. Each change is announced by
    // hornChanged.
    void setHornAmplitude(double amplitude);
    void setHornFrequency(double frequency);
    // The same from the settings window's sliders (hornsettings): what a slider's position stands for.
    void setHornAmplitudeFromSlider(int position);
    void setHornFrequencyFromSlider(int position);
    // The higher button, once it has moved the pitch slider to `position`: the pitch follows the slider while it is
    // above 100 Hz, and is held at 100 Hz once it has come down to that or below. It judges by the pitch the
    // slider's move left, so only this button keeps the floor.
    void raiseHornFrequency(int position);
    void setHornDefaults();
    bool hornEnabled() const { return m_hornEnabled; }
    void setHornEnabled(bool enabled);
    // Whoever holds a horn button: the touch screen (both windows' buttons are one finger's) or a remote page or
    // sender, by any number that is its own. The horn sounds while any holder holds it; a holder that presses again
    // still holds once, and its release never silences another's hold. stopAll() lets go of every holder.
    using HornHolder = quintptr;
    static constexpr HornHolder screenHornHolder = 0;
    void holdHorn(HornHolder holder);
    void releaseHorn(HornHolder holder);
    bool holdsHorn(HornHolder holder) const { return m_hornHolders.count(holder) != 0; }
    bool hornSounding() const { return !m_hornHolders.empty(); }

    // A load's outcome, as the thread that ran it found it.
    struct LoadResult
    {
        klangor::audio::Handle stream = 0;
        int error = 0; // the engine's error code when there is no stream
    };
    struct LoadHub;

    // Milliseconds on a steady clock: what the bounce guard and the keys' timing go by. Tests set their own.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }

    // Loudness matching: with it on, each jingle starts with the gain that brings it to the target (the rule in
    // loudnessmatch.h); a jingle not yet measured when it starts plays unmatched this time. Off at first: every file
    // plays as it is.
    bool matchLoudness() const { return m_matchLoudness; }
    double loudnessTarget() const { return m_loudnessTarget; }
    void setMatchLoudness(bool match);
    // Clamped to the targets the rule allows.
    void setLoudnessTarget(double lufs);
    // The gain slot n's jingle gets at its next start, in dB: 0 with matching off or without a measurement.
    double startGainDb(int n) const;
    // The engine has measured slot n's stream, or failed to (UI thread; LoudnessProc1 hands it here). A stream that
    // belongs to no slot any more changes nothing.
    void loudnessMeasured(klangor::audio::Handle channel);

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
    JingleSlot& slotAt(int n) { return m_slots[std::size_t(n)]; }
    void loadDefaultJingles();
    void rest(int n);
    bool takePress(int n, quint64 givenAt);
    void silenceHorn();
    void load(int n, const QString& path, LoadFrom from, quint64 batch);
    void startLoad(int n, const QString& path, LoadFrom from, quint64 batch);
    bool startLoadThread(const QString& path, quint64 ticket);
    void loadFinished(quint64 ticket, LoadResult result);
    void fillInLoads();
    void fillIn(int n, const QString& path, LoadFrom from, LoadResult result);
    void reportError(const QString& msg, int errorCode);
    void chooseOutputsAtStart();
    void openPrelistenOutput();
    QString effectiveOutput(const QString& name) const;
    bool outputsApart() const;
    void checkPrelistenOutput();

    // A load under way or done but not yet filled in (a slot of a playlist waits for the slots before it).
    struct PendingLoad
    {
        quint64 ticket = 0;
        quint64 batch = 0; // the loads of one playlist share it
        int slot = 0;
        QString path;
        LoadFrom from = LoadFrom::FileChoice;
        std::optional<LoadResult> result;
    };
    std::deque<PendingLoad> m_loads;
    quint64 m_lastTicket = 0;
    bool m_backgroundLoads = false;

    klangor::audio::Engine& m_engine;
    std::array<std::uint32_t, 2> m_outdev{};
    std::array<JingleSlot, slotCount + 1> m_slots; // row n belongs to slot n, row 0 is unused
    std::array<QTimer*, slotCount + 1> m_countdownTimers{};
    std::array<QTimer*, slotCount + 1> m_fadeTimers{};
    klangor::audio::Handle m_lied = 0;
    bool m_quiet = false;
    bool m_volumeSwitched = false; // the switch was pressed at least once
    bool m_hornEnabled = false;
    HornState m_horn;
    std::set<HornHolder> m_hornHolders;
    PlaylistStore m_playlist;
    bool m_matchLoudness = false;
    double m_loudnessTarget;
    struct Press
    {
        qint64 arrivedAt; // the console's clock
        quint64 givenAt; // the input event's clock, 0: none
    };
    std::array<std::optional<Press>, slotCount + 1> m_lastPress{}; // slot n's last play or stop press taken
    std::optional<qint64> m_firstEscape; // when Esc faded the playing slots, until a second Esc stops them
    Clock m_clock;
    std::shared_ptr<LoadHub> m_hub;

    bool m_outputChoice = false;
    QList<Output> m_outputs;
    QString m_hallOutput;
    QString m_prelistenOutput;
    QStringList m_startNotes; // remembered outputs missing at start
    QHash<QString, QString> m_knownDescriptions; // every output listed in this run, by name
    bool m_hallOpen = false; // device 1 opened at start
    bool m_prelistenOpen = false; // device 2 opened
    bool m_prelistenFailed = false; // device 2 would not open: not tried again
    int m_prelistenSlot = 0;
    klangor::audio::Handle m_prelistenStream = 0;
};

// The end notification registered on every slot's stream; `user` is the JingleConsole. Runs on the engine's
// dispatcher thread: it only queues the work for the UI thread and returns.
void EndFileProc1(klangor::audio::Handle handle, klangor::audio::Handle channel, std::uint32_t data, void* user);
// The output device notification, registered by the console on its engine; `user` is the JingleConsole. Queues like
// EndFileProc1.
void OutputDeviceProc(int device, bool working, void* user);
// The output list notification, registered by the console on its engine; `user` is the JingleConsole. Runs on the
// engine's output-list thread and queues like EndFileProc1.
void OutputsProc1(void* user);
// The loudness notification, registered by the console on its engine; `user` is the JingleConsole. Runs on the
// engine's analysis thread and queues like EndFileProc1.
void LoudnessProc1(klangor::audio::Handle channel, void* user);

// The report of a file whose medium failed a read while it played.
QString readErrorText(const QString& path);

// The report of a lost output.
inline const QString outputLostText
    = QStringLiteral("Die Tonausgabe ist ausgefallen: der Soundserver antwortet nicht mehr.\r\n"
                     "Sobald er wieder da ist, spielen die Jingles wieder.");
// The report of a chosen hall output that vanished (or whose server went away), by its description.
QString hallOutputLostText(const QString& output);
// The report of a pre-listen cut short by its output vanishing.
inline const QString prelistenLostText
    = QStringLiteral("Der Vorhör-Ausgang ist ausgefallen; das Vorhören ist beendet.");
