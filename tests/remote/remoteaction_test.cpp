// What the page and OSC senders may ask, read from untrusted bytes: every well-formed action, and the refusals
// of everything else.
#include "remote/remoteaction.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

using Kind = RemoteAction::Kind;

// Tests the two parsers that turn a sender's bytes into something the remote can act on:
// parseRemoteMessage for the page's JSON and parseOscMessage for an OSC address with type tags and
// arguments. Each returns a variant holding either the parsed value or a QString with the reason
// for refusal. Both tests run a table in which an empty optional means refusal, and compare the
// whole value otherwise. The OSC parser also hands on the key it was sent, without judging whether
// it is the right one.
struct MessageCase
{
    const char* message;
    std::optional<RemoteAction> action; // nothing: refused
};

TEST(RemoteMessage, ActionsAndRefusals)
{
    // Members may come in either order, and a number counts as whole by its value, so 5.0 is slot
    // 5 while 1.5 is refused. "quiet" and "down" both end up in the third field, and an action
    // without a slot carries slot 0. An extra member refuses the message even if the rest is
    // valid, as "path" does. 1e300 must be refused before it is converted, since a double outside
    // the range of int has no defined conversion.
    const MessageCase cases[] = {
        {R"({"action":"play","slot":1})", RemoteAction{Kind::Play, 1, false}},
        {R"({"slot":9,"action":"stop"})", RemoteAction{Kind::Stop, 9, false}},
        {R"({"action":"fade","slot":5.0})", RemoteAction{Kind::Fade, 5, false}},
        {R"({"action":"stopall"})", RemoteAction{Kind::StopAll, 0, false}},
        {R"({"action":"volume","quiet":true})", RemoteAction{Kind::Volume, 0, true}},
        {R"({"action":"volume","quiet":false})", RemoteAction{Kind::Volume, 0, false}},
        {R"({"action":"horn","down":true})", RemoteAction{Kind::Horn, 0, true}},
        {R"({"action":"horn","down":false})", RemoteAction{Kind::Horn, 0, false}},
        {R"({"action":"page","page":1})", RemoteAction{.kind = Kind::Page, .page = 1}},
        {R"({"page":8.0,"action":"page"})", RemoteAction{.kind = Kind::Page, .page = 8}},
        // pages outside 1 to 8, not a whole number, or with members a page does not take
        {R"({"action":"page","page":0})", std::nullopt},
        {R"({"action":"page","page":9})", std::nullopt},
        {R"({"action":"page","page":2.5})", std::nullopt},
        {R"({"action":"page","page":"2"})", std::nullopt},
        {R"({"action":"page"})", std::nullopt},
        {R"({"action":"page","slot":2})", std::nullopt},
        {R"({"action":"page","page":2,"slot":1})", std::nullopt},
        {R"({"action":"pagenext"})", std::nullopt},
        // slots outside 1 to 9, or not a whole number
        {R"({"action":"play","slot":0})", std::nullopt},
        {R"({"action":"play","slot":10})", std::nullopt},
        {R"({"action":"play","slot":-1})", std::nullopt},
        {R"({"action":"stop","slot":1.5})", std::nullopt},
        {R"({"action":"play","slot":"1"})", std::nullopt},
        {R"({"action":"play","slot":1e300})", std::nullopt},
        {R"({"action":"fade"})", std::nullopt},
        // unknown actions, and members an action does not take
        {R"({"action":"load","slot":1})", std::nullopt},
        {R"({"action":"save"})", std::nullopt},
        {R"({"action":"shutdown"})", std::nullopt},
        {R"({"action":"Play","slot":1})", std::nullopt},
        {R"({"action":"play","slot":1,"path":"/etc/passwd"})", std::nullopt},
        {R"({"action":"stopall","slot":1})", std::nullopt},
        {R"({"action":"volume","quiet":1})", std::nullopt},
        {R"({"action":"volume"})", std::nullopt},
        {R"({"action":"horn","down":"yes"})", std::nullopt},
        {R"({"action":1})", std::nullopt},
        {R"({})", std::nullopt},
        // not JSON, or not an object
        {R"({"action":"play","slot":1)", std::nullopt},
        {R"(["play",1])", std::nullopt},
        {R"("stopall")", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe{}", std::nullopt},
    };
    for (const MessageCase& c : cases) {
        // Names the message in a failure, as the cases share the same checks.
        SCOPED_TRACE(c.message);
        const ParsedAction parsed = parseRemoteMessage(QByteArrayView(c.message));
        if (c.action) {
            // The check must come before std::get, which throws if the variant holds the other
            // type. The text after << is evaluated only on failure, when the variant does hold the
            // reason.
            ASSERT_TRUE(std::holds_alternative<RemoteAction>(parsed)) << std::get<QString>(parsed).toStdString();
            EXPECT_EQ(std::get<RemoteAction>(parsed), *c.action);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            // The wording of a refusal is left open here; it only has to say something.
            EXPECT_FALSE(std::get<QString>(parsed).isEmpty());
        }
    }
}

// Tags and arguments are separate fields, so a case can make them disagree, as the last two in the
// table do.
struct OscCase
{
    const char* path;
    const char* types;
    std::vector<OscArgument> arguments;
    std::optional<OscCommand> command; // nothing: refused
};

// Expected result for an address that asks for an action. Without a second argument the key is
// empty, which stands for a message that brought none.
OscCommand action(RemoteAction a, QByteArray key = {})
{
    return OscCommand{std::move(key), a};
}
// Expected result for one of the remote's own requests. Port 0 means the message named no port; it
// cannot be mistaken for a port that was sent, because an explicit 0 is refused.
OscCommand request(OscRequest::Kind kind, int port = 0, QByteArray key = {})
{
    return OscCommand{std::move(key), OscRequest{kind, port}};
}

TEST(RemoteMessage, OscAddressesAndRefusals)
{
    using Request = OscRequest::Kind;
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    // A key may only be the first argument: "si" with key and 1 sets the volume, "is" is refused.
    // The key "wrong" still parses, since comparing it is not the parser's task. Slot numbers are
    // read by value, so "01" is slot 1, while "10" and "100" are out of range. Volume takes only 0
    // or 1, with 1 giving true. A std::monostate stands for an argument that is neither int nor
    // string. The horn, which the page can sound, is refused over OSC.
    const OscCase cases[] = {
        {"/klangor/slot/1/play", "", {}, action({Kind::Play, 1, false})},
        {"/klangor/slot/9/stop", "", {}, action({Kind::Stop, 9, false})},
        {"/klangor/slot/4/fade", "", {}, action({Kind::Fade, 4, false})},
        {"/klangor/stopall", "", {}, action({Kind::StopAll, 0, false})},
        {"/klangor/volume", "i", {1}, action({Kind::Volume, 0, true})},
        {"/klangor/volume", "i", {0}, action({Kind::Volume, 0, false})},
        {"/klangor/slot/0/play", "", {}, std::nullopt},
        {"/klangor/slot/10/play", "", {}, std::nullopt},
        {"/klangor/slot/01/play", "", {}, action({Kind::Play, 1, false})},
        {"/klangor/slot/100/play", "", {}, std::nullopt},
        {"/klangor/slot/x/play", "", {}, std::nullopt},
        {"/klangor/slot/1/load", "", {}, std::nullopt},
        {"/klangor/slot/1/play/", "", {}, std::nullopt},
        {"/klangor/slot/1/play", "i", {1}, std::nullopt},
        {"/klangor/volume", "", {}, std::nullopt},
        {"/klangor/volume", "i", {2}, std::nullopt},
        {"/klangor/volume", "f", {std::monostate()}, std::nullopt},
        {"/klangor/volume", "ii", {1, 1}, std::nullopt},
        {"/klangor/horn", "i", {1}, std::nullopt},
        {"/klangor/page", "i", {3}, action({.kind = Kind::Page, .page = 3})},
        {"/klangor/page", "si", {key, 8}, action({.kind = Kind::Page, .page = 8}, key)},
        {"/klangor/page", "i", {0}, std::nullopt},
        {"/klangor/page", "i", {9}, std::nullopt},
        {"/klangor/page", "i", {-1}, std::nullopt},
        {"/klangor/page", "", {}, std::nullopt},
        {"/klangor/page", "s", {key}, std::nullopt},
        {"/klangor/page", "ii", {1, 2}, std::nullopt},
        {"/klangor/page", "f", {std::monostate()}, std::nullopt},
        {"/klangor/page/2", "", {}, std::nullopt},
        {"/other/slot/1/play", "", {}, std::nullopt},
        // the key: to connect, or before a message's own arguments
        {"/klangor/connect", "s", {key}, request(Request::Connect, 0, key)},
        {"/klangor/connect", "", {}, std::nullopt},
        {"/klangor/connect", "i", {1}, std::nullopt},
        {"/klangor/connect", "ss", {key, key}, std::nullopt},
        {"/klangor/slot/2/play", "s", {key}, action({Kind::Play, 2, false}, key)},
        {"/klangor/stopall", "s", {QByteArray("wrong")}, action({Kind::StopAll, 0, false}, "wrong")},
        {"/klangor/volume", "si", {key, 1}, action({Kind::Volume, 0, true}, key)},
        {"/klangor/volume", "is", {1, key}, std::nullopt},
        {"/klangor/volume", "s", {key}, std::nullopt},
        {"/klangor/stopall", "ss", {key, key}, std::nullopt},
        // the remote's own requests
        {"/klangor/disconnect", "", {}, request(Request::Disconnect)},
        {"/klangor/disconnect", "i", {1}, std::nullopt},
        {"/klangor/state", "", {}, request(Request::State)},
        {"/klangor/state", "i", {9000}, request(Request::State, 9000)},
        {"/klangor/state", "si", {key, 9000}, request(Request::State, 9000, key)},
        {"/klangor/state", "i", {0}, std::nullopt},
        {"/klangor/state", "i", {65536}, std::nullopt},
        {"/klangor/state", "s", {key}, request(Request::State, 0, key)},
        // tags and arguments that disagree
        {"/klangor/volume", "i", {}, std::nullopt},
        {"/klangor/volume", "i", {QByteArray("1")}, std::nullopt},
    };
    for (const OscCase& c : cases) {
        // Many cases share a path, so the tags are added to tell them apart in a failure.
        SCOPED_TRACE(std::string(c.path) + " " + c.types);
        // The parser gets tags and arguments independently and must check that they agree before
        // it reads one: tag "i" with no argument, or with the string "1", has to end in a refusal.
        const ParsedOsc parsed = parseOscMessage(QByteArrayView(c.path), QByteArrayView(c.types), c.arguments);
        if (c.command) {
            ASSERT_TRUE(std::holds_alternative<OscCommand>(parsed)) << std::get<QString>(parsed).toStdString();
            EXPECT_EQ(std::get<OscCommand>(parsed), *c.command);
        } else {
            // A case that is wrongly accepted ends the whole test here, because std::get below
            // would throw on a command.
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_FALSE(std::get<QString>(parsed).isEmpty());
        }
    }
}

} // namespace
