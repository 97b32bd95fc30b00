// What a pad, key or switch of a MIDI controller is bound to: a mapping is a message type, a channel and a number,
// and each of the console's actions a controller can take has at most one. Qt Core only.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct MidiBinding
{
    enum class Type { Note, ControlChange };
    Type type = Type::Note;
    int channel = 1; // 1..16
    int number = 0; // 0..127

    friend bool operator==(const MidiBinding&, const MidiBinding&) = default;
};

// "note:CHANNEL:NUMBER" or "cc:CHANNEL:NUMBER", as the settings file keeps it; nothing for anything else.
std::optional<MidiBinding> parseBinding(QStringView text);
QString bindingText(const MidiBinding& binding);
// As the MIDI window shows it: "Note 36, Kanal 1", "CC 64, Kanal 2".
QString bindingLabel(const MidiBinding& binding);

// The actions, in the order the settings file and the window list them: play1..play9, fade1..fade9, fadeall,
// stopall, horn, volume, page1..page8, pagenext, pageprev. Play and Fade act on slot n of the page shown; Page shows
// page n, NextPage and PreviousPage the one after or before it.
struct MidiAction
{
    enum class Kind { Play, Fade, FadeAll, StopAll, Horn, Volume, Page, NextPage, PreviousPage };
    Kind kind = Kind::Play;
    int slot = 0; // 1..9 for Play and Fade
    int page = 0; // 1..8 for Page

    friend bool operator==(const MidiAction&, const MidiAction&) = default;
};
constexpr std::size_t midiActionCount = 9 + 9 + 4 + 8 + 2;
MidiAction midiAction(std::size_t index);
// The action's key in the settings file ("play1") and its name in the window ("Slot 1 Start/Stopp").
QString actionKey(const MidiAction& action);
QString actionLabel(const MidiAction& action);

// Every action's mapping, by the action's index.
using MidiMappings = std::array<std::optional<MidiBinding>, midiActionCount>;
// The action `binding` is mapped to.
std::optional<std::size_t> mappedAction(const MidiMappings& mappings, const MidiBinding& binding);

// One message from a controller, as far as the console cares: a pad pressed or let go. Clock, active sensing,
// SysEx and every other system or channel message are nothing.
struct MidiInput
{
    MidiBinding binding;
    bool down = false; // Note On with a velocity, or a Control Change of 64 or more

    friend bool operator==(const MidiInput&, const MidiInput&) = default;
};
std::optional<MidiInput> readMidiMessage(const unsigned char* bytes, std::size_t size);
// A message as the MIDI window shows the last one received: "Note On 36 (Kanal 1, Anschlag 100)".
QString messageLabel(const unsigned char* bytes, std::size_t size);
