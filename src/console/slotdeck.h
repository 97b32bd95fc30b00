// The jingle slots of every page: their streams, countdowns and fade-outs, the state machine of play, stop, fade and
// end, the bounce guard on presses, the Esc rule and the volume switch. The deck holds banks of nine slots, one bank
// per page of the show (ShowPages hands them out); slot n of bank b is the deck's slot b * 9 + n, so the first bank's
// slots are numbered as the window's. Everything here works on deck slots: a jingle plays on, counts down, fades and
// ends whether or not its page is shown, and the Esc rule and stop-all reach every bank.
#pragma once

#include "audio/engine/engine.h"
#include "console/consolesnapshot.h"
#include "console/enginenews.h"
#include "console/jingleloader.h"
#include "console/loudnessmatching.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

class SlotDeck : public QObject
{
    Q_OBJECT

public:
    static constexpr int slotCount = ConsoleSnapshot::slotCount; // a bank's slots
    static constexpr int bankCount = 8;
    static constexpr int deckSlots = bankCount * slotCount;
    // The deck's number of slot n (1..9) of bank b (0..7), and back.
    static constexpr int deckSlot(int bank, int n) { return bank * slotCount + n; }
    static constexpr int bankOf(int deckSlot) { return (deckSlot - 1) / slotCount; }
    static constexpr int slotInBank(int deckSlot) { return (deckSlot - 1) % slotCount + 1; }
    // Every start plays at this volume; the volume switch sets slots 1 to 7 of each bank to it or to quietVolume.
    static constexpr float playVolume = 0.7f;
    static constexpr float quietVolume = 0.4f;

    // One slot's state; a fade pressed on a slot at rest still runs the stop routine when its second is up.
    struct JingleSlot
    {
        klangor::audio::Handle stream = 0; // 0: no stream
        QString title; // the shown name of the slot's file; null until a file or a playlist reached the slot
        QString path; // the file of the slot's stream, as it was given
        std::int32_t total = 0; // length of the slot's file in whole seconds, set by a successful load only
        std::int32_t shownTotal = 0; // what the slot's total reads: the total, 0 after a playlist emptied the slot
        std::int32_t remaining = 0; // countdown in seconds: the total less what the output has played
        std::int32_t countdown = 0; // what the countdown display reads, in seconds
        double played = 0.0; // the seconds the output played of the slot's last play, once it stopped or ended
        bool playable = true; // the play button takes presses (a file chosen for the slot could not be opened)
        bool playing = false;
        bool fadePending = false; // the fade timer runs: the stop routine follows
        std::uint64_t play = 0; // the engine's number of the slot's last start
        klangor::audio::Loudness loudness; // of the slot's stream, as the engine's analysis last told it
    };
    using SlotState = ::SlotState;

    // Milliseconds on a steady clock: what the bounce guard and the keys' timing go by.
    using Clock = std::function<qint64()>;

    SlotDeck(klangor::audio::Engine& engine, EngineNews& news, const LoudnessMatching& loudness,
             QObject* parent = nullptr);
    // An end notification must not reach slots that are gone: their streams are freed.
    ~SlotDeck() override;

    const JingleSlot& slot(int n) const { return m_slots[std::size_t(n)]; }
    SlotState state(int n) const;
    bool isPlaying(int n) const { return slot(n).playing; }
    klangor::audio::Handle lied() const { return m_lied; }
    // The gain slot n's jingle gets at its next start.
    std::optional<loudness::Gain> startGain(int n) const { return m_loudness.startGain(slot(n).loudness); }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }

    // A load's outcome reaches slot n.
    void fillIn(int n, const QString& path, LoadFrom from, const JingleLoader::LoadResult& result);
    // Lets go of slot n's stream, running the stop routine first if it plays.
    void release(int n);
    // Lets go of slot g and forgets all of it (title, totals, last press), as the deck had it at first: its bank goes
    // to a new page.
    void reset(int g);
    // What a playlist shows in a slot it empties or is about to fill.
    void showEmpty(int n);

    void playClick(int n);
    void stopClick(int n);
    void fadeClick(int n);
    void countdownTick(int n);
    void fadeTick(int n);
    // See JingleConsole::bounceGuardMs.
    static constexpr qint64 bounceGuardMs = 300;
    bool pressPlay(int n, quint64 givenAt);
    bool pressStop(int n, quint64 givenAt);
    bool pressSlot(int n, quint64 givenAt);
    void fadeAll();
    // Esc: says whether this one is the second within stopAllEscapeMs of a first, which faded every playing slot.
    static constexpr qint64 stopAllEscapeMs = 1000;
    bool secondEscape();
    void stopAll();

    // The engine's news of the slots' streams.
    void takeEnd(klangor::audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause);
    void takeMeasurement(klangor::audio::Handle stream, const klangor::audio::Loudness& loudness);

    bool quiet() const { return m_quiet; }
    void toggleVolume();
    QString volumeSwitchText() const;

Q_SIGNALS:
    void slotChanged(int n);
    void slotLoaded(int n);
    void slotStarted(int n);
    void slotStopped(int n);
    void volumeChanged(bool quiet);
    void loudnessChanged(int n);
    void errorReported(const QString& text);
    // The engine refused slot n's start, or withdrew it: it sounded nowhere, and its stop routine follows.
    void startRefused(int n);
    // A start failed because the hall's output does not play now (lost, or its server has not answered yet:
    // ERROR_DEVICE_LOST) or takes nothing (its server stalls: ERROR_NOT_ANSWERING).
    void playedIntoSilence(int error);

private:
    JingleSlot& slotAt(int n) { return m_slots[std::size_t(n)]; }
    void rest(int n);
    void refuseStart(int n, int error);
    double playedSeconds(int n) const;
    bool takePress(int n, quint64 givenAt);
    void reportError(const QString& msg, int errorCode);

    klangor::audio::Engine& m_engine;
    EngineNews& m_news;
    const LoudnessMatching& m_loudness;
    std::array<JingleSlot, deckSlots + 1> m_slots; // row g belongs to deck slot g, row 0 is unused
    std::array<QTimer*, deckSlots + 1> m_countdownTimers{};
    std::array<QTimer*, deckSlots + 1> m_fadeTimers{};
    klangor::audio::Handle m_lied = 0;
    bool m_quiet = false;
    bool m_volumeSwitched = false; // the switch was pressed at least once
    struct Press
    {
        qint64 arrivedAt; // the deck's clock
        quint64 givenAt; // the input event's clock, 0: none
    };
    std::array<std::optional<Press>, deckSlots + 1> m_lastPress{}; // deck slot g's last play or stop press taken
    std::optional<qint64> m_firstEscape; // when Esc faded the playing slots, until a second Esc stops them
    Clock m_clock;
};

// The report of a file whose medium failed a read while it played.
QString readErrorText(const QString& path);
