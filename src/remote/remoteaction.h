// What a remote (the LAN page or an OSC sender) may ask of the console, read from untrusted bytes. Every way in
// ends in the same small set of actions (applyaction.h runs them); none of them names a file, a path, a playlist
// or the power-off. Qt Core only, so the parsers can be fuzzed on their own.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcRemote)

// Slots are numbered 1 to 9, pages 1 to 8.
constexpr int remoteSlotCount = 9;
constexpr int remotePageCount = 8;

struct RemoteAction
{
    // Press: the slot's visible button (stop while it plays, else play), as a pad, a key or the command line gives
    // it; FadeAll: the fade of every playing slot; ToggleVolume: the volume switch pressed once. The page and OSC
    // never send these three. Page shows a page of the show (one that does not exist is ignored); NextPage and
    // PreviousPage show the one after or before the page shown, as Page Down and Page Up do.
    enum class Kind {
        Play,
        Stop,
        Fade,
        StopAll,
        Volume,
        Horn,
        Press,
        FadeAll,
        ToggleVolume,
        Page,
        NextPage,
        PreviousPage
    };
    Kind kind = Kind::StopAll;
    int slot = 0; // 1..9 for Play, Stop, Fade and Press
    bool on = false; // Volume: quiet (the switch shows red); Horn: the button is held
    int page = 0; // 1..8 for Page

    friend bool operator==(const RemoteAction&, const RemoteAction&) = default;
};

// An action, or why the message was refused.
using ParsedAction = std::variant<RemoteAction, QString>;

// The page's messages: one JSON object with an "action" and only the members that action takes:
// {"action":"play"|"stop"|"fade","slot":1..9}, {"action":"stopall"}, {"action":"volume","quiet":bool},
// {"action":"horn","down":bool}, {"action":"page","page":1..8}.
ParsedAction parseRemoteMessage(QByteArrayView json);

// What an OSC sender asks of the remote itself rather than of the console: to be admitted (/klangor/connect), to
// leave (/klangor/disconnect), or to be sent the console's state now and on every change (/klangor/state, to the
// sender's own port or to the port given).
struct OscRequest
{
    enum class Kind { Connect, Disconnect, State };
    Kind kind = Kind::Connect;
    int replyPort = 0; // State: 0 for the sender's own port

    friend bool operator==(const OscRequest&, const OscRequest&) = default;
};

// An OSC message's arguments, one for each type tag: an int32, a string, or (any other type) nothing.
using OscArgument = std::variant<std::monostate, int, QByteArray>;

// An OSC message understood: the key it carried (empty when none) and what it asks.
struct OscCommand
{
    QByteArray key;
    std::variant<RemoteAction, OscRequest> what;

    friend bool operator==(const OscCommand&, const OscCommand&) = default;
};
using ParsedOsc = std::variant<OscCommand, QString>;

// OSC: /klangor/slot/N/play, /klangor/slot/N/stop, /klangor/slot/N/fade, /klangor/stopall and
// /klangor/disconnect without arguments, /klangor/volume with one int32 (0 green, 1 red), /klangor/page with one
// int32 (the page to show, 1 to 8), /klangor/state with no
// argument or the int32 port for the answers, and /klangor/connect with the key as its one string. Any of the others
// may carry the key as a string before its own arguments. `types` is the message's type tag string without the comma;
// `arguments` holds one entry per tag.
ParsedOsc parseOscMessage(QByteArrayView path, QByteArrayView types, const std::vector<OscArgument>& arguments);
