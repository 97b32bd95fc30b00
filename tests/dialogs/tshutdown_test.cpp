// The shutdown logic against a scripted system: which calls it makes in which order, what it reports, and which
// flags it asks for.
#include "dialogs/fakeshutdownplatform.h"
#include "dialogs/qtprinters.h"
#include "dialogs/tshutdown.h"

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;

namespace {

const std::string lookup = "lookup SeShutDownPrivilege";

TEST(TShutdown, FlagsStartEmptyAndEveryWriteIsOred)
{
    FakeShutdownPlatform platform;
    TShutdown none(platform);
    EXPECT_TRUE(none.Execute());
    EXPECT_EQ(platform.calls.back(), "exit 0");

    TShutdown twice(platform);
    twice.Flags = EWX_SHUTDOWN;
    // EWX_SHUTDOWN is 1 and EWX_POWEROFF is 8, so the two writes must add up to 1 | 8 = 9; a plain
    // assignment would leave 8.
    twice.Flags = EWX_POWEROFF;
    EXPECT_TRUE(twice.Execute());
    EXPECT_EQ(platform.calls.back(), "exit 9");
}

TEST(TShutdown, ForceAddsItsFlagAndCannotTakeItAway)
{
    FakeShutdownPlatform platform;
    TShutdown shutdown(platform);
    shutdown.Flags = 9;
    shutdown.Force = false;
    shutdown.Execute();
    EXPECT_EQ(platform.calls.back(), "exit 9");

    shutdown.Force = true;
    // EWX_FORCE is 4, so the write before this one turns 9 into 9 | 4 = 13, and writing false
    // afterwards must leave the bit set.
    shutdown.Force = false;
    shutdown.Execute();
    EXPECT_EQ(platform.calls.back(), "exit 13");
}

TEST(TShutdown, WithoutPrivilegesNoTokenIsTouched)
{
    FakeShutdownPlatform platform;
    platform.noPrivileges = true;
    platform.openError = 5; // would show if the token were touched
    TShutdown shutdown(platform);
    shutdown.Flags = 9;
    EXPECT_TRUE(shutdown.Execute());
    // The whole list is compared, so a single open, lookup, adjust or close would fail the test.
    EXPECT_EQ(platform.calls, Calls{"exit 9"});
}

// After a privilege that could not be switched on, the restore call asks for the state the system reported.
struct RestoreCase
{
    // Becomes the last part of the test's name, so it must be unique among the cases and consist
    // of letters and digits.
    const char* name;
    TokenPrivileges previous;
    const char* restore;
};

class TShutdownRestore : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P(TShutdownRestore, PutsThePrivilegeBackAsItWas)
{
    FakeShutdownPlatform platform;
    // Windows reports this case as a successful call with ERROR_NOT_ALL_ASSIGNED as the last
    // error, so the scripted answer pairs true with that code.
    platform.adjustAnswers = {{true, ERROR_NOT_ALL_ASSIGNED, GetParam().previous}};
    TShutdown shutdown(platform);
    shutdown.Flags = 9;
    EXPECT_FALSE(shutdown.Execute());
    // Two complete rounds from open to close, the second for the restore, and no exit request in
    // either.
    const Calls expected{"open", lookup, "adjust on", "close", "open", lookup, GetParam().restore, "close"};
    EXPECT_EQ(platform.calls, expected);
    // The restore round makes further system calls, yet the code that explains the failure must
    // still be readable afterwards.
    EXPECT_EQ(platform.lastError(), ERROR_NOT_ALL_ASSIGNED);
}

// SE_PRIVILEGE_ENABLED is 2. Attributes of 1 do not contain it, since 1 & 2 = 0, so the last case
// expects the privilege to be switched off although the attributes are not zero.
INSTANTIATE_TEST_SUITE_P(PreviousState, TShutdownRestore,
                         ::testing::Values(RestoreCase{"NothingChangedKeepsTheRequestedState", {0, 0, 0}, "adjust on"},
                                           RestoreCase{"WasEnabled", {1, 19, SE_PRIVILEGE_ENABLED}, "adjust on"},
                                           RestoreCase{"WasDisabled", {1, 19, 0}, "adjust off"},
                                           RestoreCase{"OnlyTheEnabledBitCounts", {1, 19, 1}, "adjust off"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TShutdown, TheTokenIsClosedAlsoWhenSwitchingThrows)
{
    FakeShutdownPlatform platform;
    platform.adjustAnswers = {{.throws = true}};
    TShutdown shutdown(platform);
    EXPECT_THROW(shutdown.Execute(), std::runtime_error);
    // The close comes although the exception skips the rest of Execute, and neither a restore
    // round nor an exit request follows.
    EXPECT_EQ(platform.calls, (Calls{"open", lookup, "adjust on", "close"}));
}

TEST(TShutdown, AcceptedShutdownLeavesThePrivilegeOn)
{
    FakeShutdownPlatform platform;
    // The previous state is disabled, so a restore would show up as a further round with "adjust
    // off"; its absence is what the list below checks.
    platform.adjustAnswers = {{true, ERROR_SUCCESS, {1, 19, 0}}};
    TShutdown shutdown(platform);
    shutdown.Flags = 9;
    EXPECT_TRUE(shutdown.Execute());
    EXPECT_EQ(platform.calls, (Calls{"open", lookup, "adjust on", "close", "exit 9"}));
}

TEST(TShutdown, RefusalIsAFailureEvenWithoutACode)
{
    FakeShutdownPlatform platform;
    platform.exitAccepted = false;
    // Acceptance and error code disagree here on purpose: the result has to follow the refusal,
    // not the code.
    platform.exitError = ERROR_SUCCESS;
    TShutdown shutdown(platform);
    shutdown.Flags = 9;
    EXPECT_FALSE(shutdown.Execute());
}

struct TrimCase
{
    const char* name;
    QString text;
    QString shown;
};

class TrimmedSystemMessage : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(TrimmedSystemMessage, DropsTrailingControlCharactersBlanksAndFullStops)
{
    EXPECT_EQ(trimmedSystemMessage(GetParam().text), GetParam().shown);
}

// Mixed strips the delete character, blanks, full stops and the tab in whatever order they come,
// while InsideKept ends in a letter and so keeps its inner full stops. A null QString equals an
// empty one, so NothingLeft does not settle which of the two is returned.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrimmedSystemMessage,
    ::testing::Values(
        TrimCase{"WindowsStyle", QStringLiteral("Zugriff verweigert.\r\n"), QStringLiteral("Zugriff verweigert")},
        TrimCase{"Mixed", QStringLiteral("Fehler . .\t. \x7f"), QStringLiteral("Fehler")},
        TrimCase{"C1Control", QStringLiteral("Fehler\u0085"), QStringLiteral("Fehler")},
        TrimCase{"InsideKept", QStringLiteral("Nr. 5 ist weg. Ende"), QStringLiteral("Nr. 5 ist weg. Ende")},
        TrimCase{"OtherPunctuationKept", QStringLiteral("Wirklich?!"), QStringLiteral("Wirklich?!")},
        TrimCase{"NothingLeft", QStringLiteral(" .. \r\n"), QString()}, TrimCase{"Empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
