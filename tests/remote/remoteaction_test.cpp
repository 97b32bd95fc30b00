// What the page and OSC senders may ask, read from untrusted bytes: every well-formed action, and the refusals
// of everything else.
#include "remoteaction.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

using Kind = RemoteAction::Kind;

struct MessageCase
{
    const char* message;
    std::optional<RemoteAction> action; // nothing: refused
};

TEST(RemoteMessage, ActionsAndRefusals)
{
    const MessageCase cases[] = {
        {R"({"action":"play","slot":1})", RemoteAction{Kind::Play, 1, false}},
        {R"({"slot":9,"action":"stop"})", RemoteAction{Kind::Stop, 9, false}},
        {R"({"action":"fade","slot":5.0})", RemoteAction{Kind::Fade, 5, false}},
        {R"({"action":"stopall"})", RemoteAction{Kind::StopAll, 0, false}},
        {R"({"action":"volume","quiet":true})", RemoteAction{Kind::Volume, 0, true}},
        {R"({"action":"volume","quiet":false})", RemoteAction{Kind::Volume, 0, false}},
        {R"({"action":"horn","down":true})", RemoteAction{Kind::Horn, 0, true}},
        {R"({"action":"horn","down":false})", RemoteAction{Kind::Horn, 0, false}},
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
        SCOPED_TRACE(c.message);
        const ParsedAction parsed = parseRemoteMessage(QByteArrayView(c.message));
        if (c.action) {
            ASSERT_TRUE(std::holds_alternative<RemoteAction>(parsed)) << std::get<QString>(parsed).toStdString();
            EXPECT_EQ(std::get<RemoteAction>(parsed), *c.action);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_FALSE(std::get<QString>(parsed).isEmpty());
        }
    }
}

struct OscCase
{
    const char* path;
    const char* types;
    std::optional<int> intArgument;
    std::optional<RemoteAction> action; // nothing: refused
};

TEST(RemoteMessage, OscAddressesAndRefusals)
{
    const OscCase cases[] = {
        {"/klangor/slot/1/play", "", std::nullopt, RemoteAction{Kind::Play, 1, false}},
        {"/klangor/slot/9/stop", "", std::nullopt, RemoteAction{Kind::Stop, 9, false}},
        {"/klangor/slot/4/fade", "", std::nullopt, RemoteAction{Kind::Fade, 4, false}},
        {"/klangor/stopall", "", std::nullopt, RemoteAction{Kind::StopAll, 0, false}},
        {"/klangor/volume", "i", 1, RemoteAction{Kind::Volume, 0, true}},
        {"/klangor/volume", "i", 0, RemoteAction{Kind::Volume, 0, false}},
        {"/klangor/slot/0/play", "", std::nullopt, std::nullopt},
        {"/klangor/slot/10/play", "", std::nullopt, std::nullopt},
        {"/klangor/slot/01/play", "", std::nullopt, RemoteAction{Kind::Play, 1, false}},
        {"/klangor/slot/100/play", "", std::nullopt, std::nullopt},
        {"/klangor/slot/x/play", "", std::nullopt, std::nullopt},
        {"/klangor/slot/1/load", "", std::nullopt, std::nullopt},
        {"/klangor/slot/1/play/", "", std::nullopt, std::nullopt},
        {"/klangor/slot/1/play", "i", 1, std::nullopt},
        {"/klangor/stopall", "s", std::nullopt, std::nullopt},
        {"/klangor/volume", "", std::nullopt, std::nullopt},
        {"/klangor/volume", "i", 2, std::nullopt},
        {"/klangor/volume", "f", std::nullopt, std::nullopt},
        {"/klangor/volume", "ii", 1, std::nullopt},
        {"/klangor/horn", "i", 1, std::nullopt},
        {"/other/slot/1/play", "", std::nullopt, std::nullopt},
    };
    for (const OscCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.types);
        const ParsedAction parsed = parseOscMessage(QByteArrayView(c.path), QByteArrayView(c.types), c.intArgument);
        if (c.action) {
            ASSERT_TRUE(std::holds_alternative<RemoteAction>(parsed)) << std::get<QString>(parsed).toStdString();
            EXPECT_EQ(std::get<RemoteAction>(parsed), *c.action);
        } else {
            EXPECT_TRUE(std::holds_alternative<QString>(parsed));
        }
    }
}

} // namespace
