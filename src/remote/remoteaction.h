// What a remote (the LAN page or an OSC sender) may ask of the console, read from untrusted bytes. Every way in
// ends in the same small set of actions (applyaction.h runs them); none of them names a file, a path, a playlist
// or the power-off. Qt Core only, so the parsers can be fuzzed on their own.
#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>
#include <optional>
#include <variant>

Q_DECLARE_LOGGING_CATEGORY(lcRemote)

// Slots are numbered 1 to 9.
constexpr int remoteSlotCount = 9;

struct RemoteAction
{
    enum class Kind { Play, Stop, Fade, StopAll, Volume, Horn };
    Kind kind = Kind::StopAll;
    int slot = 0; // 1..9 for Play, Stop and Fade
    bool on = false; // Volume: quiet (the switch shows red); Horn: the button is held

    friend bool operator==(const RemoteAction&, const RemoteAction&) = default;
};

// An action, or why the message was refused.
using ParsedAction = std::variant<RemoteAction, QString>;

// The page's messages: one JSON object with an "action" and only the members that action takes:
// {"action":"play"|"stop"|"fade","slot":1..9}, {"action":"stopall"}, {"action":"volume","quiet":bool},
// {"action":"horn","down":bool}.
ParsedAction parseRemoteMessage(QByteArrayView json);

// OSC: /klangor/slot/N/play, /klangor/slot/N/stop, /klangor/slot/N/fade and /klangor/stopall without arguments,
// /klangor/volume with one int32 (0 green, 1 red). `types` is the message's type tag string without the comma;
// `intArgument` is its first argument when that is an int32.
ParsedAction parseOscMessage(QByteArrayView path, QByteArrayView types, std::optional<int> intArgument);
