// libFuzzer target: arbitrary bytes as a page's WebSocket message, as an OSC address, and split into an OSC address,
// type tags and a string argument. Each is refused with a reason or becomes an action that names a slot from 1 to 9
// where it names one, or one of the remote's own requests with a port in range; nothing may crash, hang or leak.
// Build with -DKLANGOR_FUZZ=ON and clang, then e.g.
//   bin/klangor-remote-fuzz -max_len=4096 -max_total_time=300 corpus/
#include "remote/remoteaction.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const ParsedAction& parsed)
{
    if (const auto* action = std::get_if<RemoteAction>(&parsed)) {
        using Kind = RemoteAction::Kind;
        const bool namesSlot = action->kind == Kind::Play || action->kind == Kind::Stop || action->kind == Kind::Fade
            || action->kind == Kind::Press;
        if (namesSlot != (action->slot >= 1 && action->slot <= remoteSlotCount)) {
            std::abort();
        }
    } else if (std::get<QString>(parsed).isEmpty()) {
        std::abort(); // a refusal always says why
    }
}

void check(const ParsedOsc& parsed)
{
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        check(ParsedAction(*refusal));
        return;
    }
    const OscCommand& command = std::get<OscCommand>(parsed);
    if (const auto* action = std::get_if<RemoteAction>(&command.what)) {
        check(ParsedAction(*action));
    } else if (const int port = std::get<OscRequest>(command.what).replyPort; port < 0 || port > 65535) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    check(parseRemoteMessage(bytes));
    const int number = size > 0 ? data[0] % 3 : 0;
    check(parseOscMessage(bytes, "", {}));
    check(parseOscMessage(bytes, "i", {number}));
    // "address\0tags\0string": tags beyond "s" and "i" stand for arguments of other types.
    const qsizetype pathEnd = bytes.indexOf('\0');
    if (pathEnd >= 0) {
        const QByteArrayView rest = bytes.sliced(pathEnd + 1);
        const qsizetype tagsEnd = rest.indexOf('\0');
        const QByteArrayView tags = tagsEnd >= 0 ? rest.first(tagsEnd) : rest;
        const QByteArray text = tagsEnd >= 0 ? rest.sliced(tagsEnd + 1).toByteArray() : QByteArray();
        std::vector<OscArgument> arguments;
        for (const char tag : tags) {
            if (tag == 's') {
                arguments.emplace_back(text);
            } else if (tag == 'i') {
                arguments.emplace_back(int(text.size()) * (number - 1) * 30000);
            } else {
                arguments.emplace_back(std::monostate());
            }
        }
        check(parseOscMessage(bytes.first(pathEnd), tags, arguments));
    }
    return 0;
}
