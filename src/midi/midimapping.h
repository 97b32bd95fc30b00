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
    bool down = false; // Note On with a velocity, or a Control Change of switchPressAt or more
    int value = 0; // the velocity, or the Control Change's value

    friend bool operator==(const MidiInput&, const MidiInput&) = default;
};
std::optional<MidiInput> readMidiMessage(const unsigned char* bytes, std::size_t size);

// A switch or fader sending Control Change presses at switchPressAt and above and lets go only below
// switchReleaseBelow: a fader resting at the middle, whose value wobbles by a few steps, presses once.
constexpr int switchPressAt = 64;
constexpr int switchReleaseBelow = 56;
// Whether a switch is held after it sent `value`, when it was (`held`) or was not before.
bool switchHeld(bool held, int value);

// Splits what a MIDI port delivers into the channel messages in it, as the MIDI standard reads a byte stream: a
// SysEx runs until its F7 or until any status byte but a real-time one (a controller pulled out in the middle of one
// never sends its end), real-time bytes may come anywhere and are dropped, system common messages are dropped, and a
// channel message's data bytes without a status byte of their own repeat the last one (running status). Keeps what
// it has read of an unfinished message from one delivery to the next.
class MidiStreamReader
{
public:
    // Calls `message` with each channel message completed by `bytes`.
    template <class Message> void read(const unsigned char* bytes, std::size_t size, Message&& message)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (const std::size_t length = take(bytes[i])) {
                message(m_message.data(), length);
            }
        }
    }

private:
    // The length of the channel message `byte` completes, in m_message; 0 when it completes none.
    std::size_t take(unsigned char byte);

    std::array<unsigned char, 3> m_message{}; // the running status, then the data read so far
    std::size_t m_length = 0; // the bytes of m_message in use (0: no running status)
    std::size_t m_expected = 0; // the length of a whole message with the running status
    bool m_inSysEx = false;
};

// A message as the MIDI window shows the last one received: "Note On 36 (Kanal 1, Anschlag 100)".
QString messageLabel(const unsigned char* bytes, std::size_t size);
