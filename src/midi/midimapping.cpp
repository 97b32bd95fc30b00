/*
 * Holds the rules that tie raw MIDI bytes, bindings and console actions together. MidiStreamReader
 * cuts a byte stream into messages, readMidiMessage() turns a message into a binding with its
 * press state, and mappedAction() finds the index that midiAction() translates into an action. The
 * text functions give bindings and actions their stored and displayed forms. Apart from the stream
 * reader, nothing here keeps state between calls.
 */
#include "midi/midimapping.h"

#include <QStringList>

namespace {

constexpr int channels = 16;
constexpr int highestNumber = 127;
// The upper four bits of a channel message's status byte give its type, the lower four its
// channel.
constexpr unsigned char noteOff = 0x80;
constexpr unsigned char noteOn = 0x90;
constexpr unsigned char controlChange = 0xB0;
constexpr unsigned char systemMessages = 0xF0;
constexpr unsigned char programChange = 0xC0;
constexpr unsigned char channelPressure = 0xD0;
// Equal to systemMessages but used differently: this one is compared for equality, the other is a
// lower bound.
constexpr unsigned char sysExStart = 0xF0;
constexpr unsigned char realTime = 0xF8;

// Both bounds are inclusive. A number too large for int fails through ok, while "+5", which
// toInt() accepts, fails the digit test.
std::optional<int> number(QStringView text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Digits only: no sign, no blanks inside.
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digits || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<MidiBinding> parseBinding(QStringView text)
{
    // Empty parts are kept by split(), so "note::36" has three parts and is refused later by
    // number(). "note:10:36" gives note 36 on channel 10; "cc:17:5" fails on its channel.
    const QList<QStringView> parts = text.trimmed().split(u':');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    MidiBinding binding;
    if (parts[0] == u"note") {
        binding.type = MidiBinding::Type::Note;
    } else if (parts[0] == u"cc") {
        binding.type = MidiBinding::Type::ControlChange;
    } else {
        return std::nullopt;
    }
    const std::optional<int> channel = number(parts[1], 1, channels);
    const std::optional<int> value = number(parts[2], 0, highestNumber);
    if (!channel || !value) {
        return std::nullopt;
    }
    binding.channel = *channel;
    binding.number = *value;
    return binding;
}

// Writes the form that parseBinding() reads, so the two must change together.
QString bindingText(const MidiBinding& binding)
{
    return QStringLiteral("%1:%2:%3")
        .arg(binding.type == MidiBinding::Type::Note ? QStringLiteral("note") : QStringLiteral("cc"))
        .arg(binding.channel)
        .arg(binding.number);
}

QString bindingLabel(const MidiBinding& binding)
{
    return QStringLiteral("%1 %2, Kanal %3")
        .arg(binding.type == MidiBinding::Type::Note ? QStringLiteral("Note") : QStringLiteral("CC"))
        .arg(binding.number)
        .arg(binding.channel);
}

// The index layout is 0 to 8 Play, 9 to 17 Fade, 18 to 21 the four in others, 22 to 29 the pages,
// then NextPage at 30. Index 20, for example, gives others[2], the horn. There is no upper check:
// everything above 30 yields PreviousPage, so callers must keep the index in range.
MidiAction midiAction(std::size_t index)
{
    using Kind = MidiAction::Kind;
    constexpr int slotsPerKind = 9;
    const int n = int(index);
    if (n < slotsPerKind) {
        return {Kind::Play, n + 1};
    }
    if (n < 2 * slotsPerKind) {
        return {Kind::Fade, n - slotsPerKind + 1};
    }
    constexpr std::array<Kind, 4> others{Kind::FadeAll, Kind::StopAll, Kind::Horn, Kind::Volume};
    const int firstPage = 2 * slotsPerKind + int(others.size());
    if (n < firstPage) {
        return {others.at(std::size_t(n - 2 * slotsPerKind)), 0};
    }
    constexpr int pages = 8;
    if (n < firstPage + pages) {
        return {.kind = Kind::Page, .page = n - firstPage + 1};
    }
    return {n == firstPage + pages ? Kind::NextPage : Kind::PreviousPage, 0};
}

namespace {

struct ActionNames
{
    QString key;
    QString label;
};

// Key and label stand side by side so that a new kind gets both. Volume leaves the switch for the
// last return, which also gives the function a value on every path.
ActionNames actionNames(const MidiAction& action)
{
    switch (action.kind) {
    case MidiAction::Kind::Play:
        return {QStringLiteral("play%1").arg(action.slot), QStringLiteral("Slot %1 Start/Stopp").arg(action.slot)};
    case MidiAction::Kind::Fade:
        return {QStringLiteral("fade%1").arg(action.slot), QStringLiteral("Slot %1 Ausblenden").arg(action.slot)};
    case MidiAction::Kind::FadeAll:
        return {QStringLiteral("fadeall"), QStringLiteral("Alle ausblenden")};
    case MidiAction::Kind::StopAll:
        return {QStringLiteral("stopall"), QStringLiteral("Alle stoppen")};
    case MidiAction::Kind::Horn:
        return {QStringLiteral("horn"), QStringLiteral("Hupe")};
    case MidiAction::Kind::Page:
        return {QStringLiteral("page%1").arg(action.page), QStringLiteral("Seite %1").arg(action.page)};
    case MidiAction::Kind::NextPage:
        return {QStringLiteral("pagenext"), QStringLiteral("Nächste Seite")};
    case MidiAction::Kind::PreviousPage:
        return {QStringLiteral("pageprev"), QStringLiteral("Vorige Seite")};
    case MidiAction::Kind::Volume:
        break;
    }
    return {QStringLiteral("volume"), QStringLiteral("Lautstärke")};
}

} // namespace

QString actionKey(const MidiAction& action)
{
    return actionNames(action).key;
}

QString actionLabel(const MidiAction& action)
{
    return actionNames(action).label;
}

std::optional<std::size_t> mappedAction(const MidiMappings& mappings, const MidiBinding& binding)
{
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        // An unmapped entry is an empty optional and never equals a binding.
        if (mappings[i] == binding) {
            return i;
        }
    }
    return std::nullopt;
}

// Messages under three bytes, such as a program change, give no input. The bytes 99 24 7F read as
// type 0x90, channel 9 + 1 = 10, note 36, pressed with value 127.
std::optional<MidiInput> readMidiMessage(const unsigned char* bytes, std::size_t size)
{
    // System messages (clock, active sensing, SysEx, …) come first among a busy controller's traffic: one compare.
    if (size < 3 || bytes[0] >= systemMessages) {
        return std::nullopt;
    }
    const unsigned char type = bytes[0] & 0xF0;
    const int channel = (bytes[0] & 0x0F) + 1;
    const int value = bytes[2];
    switch (type) {
    case noteOn:
        // By MIDI convention a Note On with velocity 0 is a release.
        return MidiInput{{MidiBinding::Type::Note, channel, bytes[1]}, value > 0, value};
    case noteOff:
        return MidiInput{{MidiBinding::Type::Note, channel, bytes[1]}, false, value};
    case controlChange:
        return MidiInput{{MidiBinding::Type::ControlChange, channel, bytes[1]}, switchHeld(false, value), value};
    default:
        return std::nullopt;
    }
}

// Two thresholds give the switch its memory: an open one must reach switchPressAt, a held one
// stays held until it falls below switchReleaseBelow.
bool switchHeld(bool held, int value)
{
    return value >= (held ? switchReleaseBelow : switchPressAt);
}

// Returns the length of the message this byte completes, or 0 while there is none. After 90 3C 64
// has returned 3, the bytes 3E 64 alone return 3 again, as the status stays in m_message[0].
std::size_t MidiStreamReader::take(unsigned char byte)
{
    // Real-time bytes may arrive in the middle of another message, so they are passed over before
    // any state changes.
    if (byte >= realTime) {
        return 0;
    }
    if (byte >= 0x80) {
        // Any status byte ends a SysEx (F7 as it should, another as a pulled plug leaves it); only a channel
        // message's starts a message of interest.
        m_inSysEx = byte == sysExStart;
        m_message[0] = byte;
        // A length of 0 means that no usable status is in force, so the data after a system byte
        // is dropped until the next channel status.
        m_length = byte < systemMessages ? 1 : 0;
        const unsigned char type = byte & 0xF0;
        m_expected = type == programChange || type == channelPressure ? 2 : 3;
        return 0;
    }
    if (m_inSysEx || m_length == 0) {
        return 0; // SysEx data, a system common message's data, or data without any status
    }
    // The index stays within 1 and 2, because the length falls back to 1 as soon as the expected
    // two or three bytes are there.
    m_message[m_length++] = byte;
    if (m_length < m_expected) {
        return 0;
    }
    m_length = 1; // the status runs on for the next message's data
    return m_expected;
}

QString messageLabel(const unsigned char* bytes, std::size_t size)
{
    // The size is tested first, so an empty message is never read. A Note On with velocity 0 keeps
    // its Note On label here, although readMidiMessage() takes it as a release.
    if (size < 3 || bytes[0] >= systemMessages) {
        return QStringLiteral("andere Nachricht (%1 Bytes)").arg(size);
    }
    const int channel = (bytes[0] & 0x0F) + 1;
    switch (bytes[0] & 0xF0) {
    case noteOn:
        return QStringLiteral("Note On %1 (Kanal %2, Anschlag %3)").arg(bytes[1]).arg(channel).arg(bytes[2]);
    case noteOff:
        return QStringLiteral("Note Off %1 (Kanal %2)").arg(bytes[1]).arg(channel);
    case controlChange:
        return QStringLiteral("CC %1 = %2 (Kanal %3)").arg(bytes[1]).arg(bytes[2]).arg(channel);
    default:
        return QStringLiteral("andere Nachricht (Kanal %1)").arg(channel);
    }
}
