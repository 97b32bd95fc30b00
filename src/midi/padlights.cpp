#include "midi/padlights.h"

namespace {

constexpr unsigned char noteOn = 0x90;
constexpr unsigned char controlChange = 0xB0;

// Both controllers' colour palettes.
constexpr unsigned char off = 0;
constexpr unsigned char red = 5;
constexpr unsigned char green = 21;

// APC mini mk2: the channel sets brightness and animation.
constexpr int apcFull = 6; // 100 %
constexpr int apcBlinkQuarter = 14; // blinks in quarter notes: twice a second at its own 120 bpm

// APC mini mk2: the track buttons below the grid and the scene buttons beside it have one colour each, lit by a Note
// On on channel 1 whatever the channel: off, on, or blinking.
constexpr int apcTrackButtons[2] = {100, 107};
constexpr int apcSceneButtons[2] = {112, 119};
constexpr int apcButtonOff = 0;
constexpr int apcButtonOn = 1;
constexpr int apcButtonBlinking = 2;

bool isApcSingleColourButton(const MidiBinding& binding)
{
    const auto within
        = [&binding](const int(&range)[2]) { return binding.number >= range[0] && binding.number <= range[1]; };
    return binding.type == MidiBinding::Type::Note && (within(apcTrackButtons) || within(apcSceneButtons));
}

// One colour shows what plays: a ready slot is dark like an empty one, a playing one lit, an ending one blinks.
int apcButtonLight(PadState state)
{
    switch (state) {
    case PadState::Empty:
    case PadState::Ready:
        return apcButtonOff;
    case PadState::Playing:
        return apcButtonOn;
    case PadState::Ending:
        break;
    }
    return apcButtonBlinking;
}

// Launchpad Mini mk3 in programmer mode: channel 1 lights, channel 2 flashes between its colour and channel 1's.
constexpr int launchpadStatic = 0;
constexpr int launchpadFlash = 1;

MidiMessage message(const MidiBinding& binding, int channel, int value)
{
    const unsigned char type = binding.type == MidiBinding::Type::Note ? noteOn : controlChange;
    return {static_cast<unsigned char>(type | channel), static_cast<unsigned char>(binding.number),
            static_cast<unsigned char>(value)};
}

unsigned char colour(PadState state)
{
    switch (state) {
    case PadState::Empty:
        return off;
    case PadState::Ready:
        return green;
    case PadState::Playing:
    case PadState::Ending:
        break;
    }
    return red;
}

} // namespace

MidiMessages padMessages(const PadProfile& profile, const MidiBinding& binding, PadState state, bool blinkOn)
{
    const int own = binding.channel - 1;
    if (profile.name == u"apcminimk2") {
        if (isApcSingleColourButton(binding)) {
            return {message(binding, 0, apcButtonLight(state))};
        }
        return {message(binding, state == PadState::Ending ? apcBlinkQuarter : apcFull, colour(state))};
    }
    if (profile.name == u"launchpadminimk3") {
        if (state != PadState::Ending) {
            return {message(binding, launchpadStatic, colour(state))};
        }
        return {message(binding, launchpadStatic, off), message(binding, launchpadFlash, red)};
    }
    switch (state) {
    case PadState::Empty:
        return {message(binding, own, 0)};
    case PadState::Ready:
        return {message(binding, own, profile.readyVelocity)};
    case PadState::Playing:
        return {message(binding, own, profile.playingVelocity)};
    case PadState::Ending:
        break;
    }
    return {message(binding, own, blinkOn ? profile.playingVelocity : 0)};
}

MidiMessages profileGreeting(const PadProfile& profile)
{
    if (profile.name == u"launchpadminimk3") {
        // Novation's SysEx: select the programmer layout.
        return {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x01, 0xF7}};
    }
    return {};
}

bool blinksByProgram(const PadProfile& profile)
{
    return profile.name == u"generic";
}
