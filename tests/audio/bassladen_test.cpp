// Start-up of the engine against injected failures: which box texts appear, in which order the steps run, and
// whether the program may go on.
#include "audio/bassladen.h"
#include "audio/faultyengine.h"
#include "audio/startupcases.h"

#include <gtest/gtest.h>

namespace audio = klangor::audio;

namespace {

using namespace startupcases;

// Runs once for each entry of the shared table of cases, which holds both the faults to inject and
// the steps expected.
class BassLadenTest : public ::testing::TestWithParam<StartupCase>
{
};

TEST_P(BassLadenTest, RunsTheStepsOfItsCase)
{
    const StartupCase& c = GetParam();
    FaultyEngine engine;
    engine.version = c.version;
    engine.failingDevice = c.failingDevice;
    engine.failureCode = c.failureCode;

    // All hooks append to this one list, so the comparison checks the order between different
    // hooks as well as how often each ran.
    std::vector<QString> steps;
    BassLadenHooks hooks;
    hooks.showErrorBox = [&](const QString& text) { steps.push_back(box(text)); };
    hooks.restoreErrorBoxQuestion = [&] { steps.push_back(restore); };
    hooks.loadDefaultJingles = [&] { steps.push_back(jingles); };
    hooks.setHornDefaults = [&] { steps.push_back(horn); };
    std::array<std::uint32_t, 2> outdev{};

    EXPECT_EQ(bassLaden(engine, outdev, hooks), c.outcome);
    EXPECT_EQ(engine.initCalls, c.initCalls);
    EXPECT_EQ(steps, c.steps);
    // A second init call means that the start-up went on to the second output. Its entry began as
    // 0 and must now be 1.
    if (c.initCalls.size() == 2) {
        EXPECT_EQ(outdev[1], 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BassLadenTest, ::testing::ValuesIn(cases), caseName);

TEST(ErrorReportText, IsTheMessageAndTheCodeOnItsOwnLine)
{
    // The code is printed as a plain decimal number, with its sign and also when it is 0, after a
    // CRLF line break.
    const struct
    {
        const char* msg;
        int code;
        const char* text;
    } cases[] = {
        {"Error creating stream!", audio::ERROR_FILEOPEN, "Error creating stream!\r\n(Error code: 2)"},
        {"Error playing stream!", audio::ERROR_UNKNOWN, "Error playing stream!\r\n(Error code: -1)"},
        {"Kann Wiedergabe nicht starten.", audio::OK, "Kann Wiedergabe nicht starten.\r\n(Error code: 0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorReportText(QString::fromUtf8(c.msg), c.code), QString::fromUtf8(c.text));
    }
}

} // namespace
