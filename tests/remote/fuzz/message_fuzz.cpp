// libFuzzer target: arbitrary bytes as a page's WebSocket message and as an OSC address. Each is refused with a
// reason or becomes an action that names a slot from 1 to 9 where it names one; nothing may crash, hang or leak.
// Build with -DKLANGOR_FUZZ=ON and clang, then e.g.
//   bin/klangor-remote-fuzz -max_len=4096 -max_total_time=300 corpus/
#include "remoteaction.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const ParsedAction& parsed)
{
    if (const auto* action = std::get_if<RemoteAction>(&parsed)) {
        using Kind = RemoteAction::Kind;
        const bool namesSlot = action->kind == Kind::Play || action->kind == Kind::Stop || action->kind == Kind::Fade;
        if (namesSlot != (action->slot >= 1 && action->slot <= remoteSlotCount)) {
            std::abort();
        }
    } else if (std::get<QString>(parsed).isEmpty()) {
        std::abort(); // a refusal always says why
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    check(parseRemoteMessage(bytes));
    check(parseOscMessage(bytes, "", std::nullopt));
    check(parseOscMessage(bytes, "i", size > 0 ? std::optional<int>(data[0] % 3) : std::nullopt));
    return 0;
}
