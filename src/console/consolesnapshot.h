// What a view shows of the console, read at one moment: the shown page's slots as the operator sees them, the pages,
// the volume switch, the horn, loudness matching and the pre-listen. A value: it holds no engine handle and changes
// nothing.
#pragma once

#include "audio/engine/engine.h"
#include "console/loudnessmatch.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A slot is ready (with or without a file), playing, or fading (playing with a fade-out under way).
enum class SlotState { Ready, Playing, Fading };

struct SlotView
{
    QString title; // the shown name of the slot's file; null until a file or a playlist reached the slot
    std::int32_t shownTotal = 0; // what the slot's total reads: 0 after a playlist emptied the slot
    std::int32_t countdown = 0; // what the countdown reads, in seconds
    SlotState state = SlotState::Ready;
    bool holdsFile = false; // a file is in the slot and could be opened
    bool playable = false; // its play button takes a press: it holds a file, and a chosen file did not fail
    klangor::audio::Loudness loudness; // as the last analysis told it
    std::optional<loudness::Gain> startGain; // what its next start gets: none with matching off or unmeasured
};

// A page of the show, as the page control shows it.
struct PageView
{
    QString name;
    bool playing = false; // a jingle of the page plays or fades
};

struct ConsoleSnapshot
{
    static constexpr int slotCount = 9;
    std::array<SlotView, slotCount + 1> slotViews; // row n is slot n, row 0 is unused
    bool quiet = false;
    QString volumeText;
    bool hornEnabled = false;
    bool hornSounding = false;
    bool matchLoudness = false;
    double loudnessTarget = loudness::defaultTargetLufs;
    bool prelistenAvailable = false;
    int prelistenSlot = 0; // 0: none
    std::vector<PageView> pages; // in their order: page p in row p - 1
    int shownPage = 1; // the page whose slots slotViews holds

    const SlotView& slot(int n) const { return slotViews[std::size_t(n)]; }
};
