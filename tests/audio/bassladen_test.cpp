// Start-up of the engine against injected failures: which box texts appear, in which order the steps run, and
// whether the program may go on.
#include "audio/bassladen.h"
#include "audio/faultyengine.h"

#include <gtest/gtest.h>

namespace audio = klangor::audio;

namespace {

struct StartupCase
{
    const char* name;
    std::uint32_t version;
    std::optional<int> failingDevice;
    int failureCode;
    StartupOutcome outcome;
    std::vector<int> initCalls;
    std::vector<QString> steps; // what the hooks were asked to do, in order
};

void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString jingles = QStringLiteral("jingles");
const QString horn = QStringLiteral("horn defaults");
const QString restore = QStringLiteral("question restored");
QString box(const QString& text)
{
    return QStringLiteral("box: ") + text;
}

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
    if (c.initCalls.size() == 2) {
        EXPECT_EQ(outdev[1], 1u);
    }
}

const QString version = QStringLiteral("An incorrect version of BASS.DLL was loaded");

INSTANTIATE_TEST_SUITE_P(
    Cases, BassLadenTest,
    ::testing::Values(
        StartupCase{"version_2_4", 0x02040000, std::nullopt, 0, StartupOutcome::Running, {0, 1}, {jingles, horn}},
        StartupCase{
            "version_2_4_any_revision", 0x0204FFFF, std::nullopt, 0, StartupOutcome::Running, {0, 1}, {jingles, horn}},
        StartupCase{"version_2_3", 0x02030000, std::nullopt, 0, StartupOutcome::Fatal, {}, {box(version)}},
        StartupCase{"version_2_5", 0x02050000, std::nullopt, 0, StartupOutcome::Fatal, {}, {box(version)}},
        StartupCase{"device0_fails",
                    0x02040000,
                    0,
                    audio::ERROR_DRIVER,
                    StartupOutcome::Fatal,
                    {0},
                    {box(QStringLiteral("Cant't initialize device 2\r\nError #11"))}},
        StartupCase{"device0_fails_catch_all",
                    0x02040000,
                    0,
                    audio::ERROR_UNKNOWN,
                    StartupOutcome::Fatal,
                    {0},
                    {box(QStringLiteral("Cant't initialize device 2\r\nError #-1"))}},
        StartupCase{
            "device1_fails",
            0x02040000,
            1,
            audio::ERROR_DRIVER,
            StartupOutcome::Running,
            {0, 1},
            {box(QStringLiteral("Kann zweites Soundgerät nicht initialisieren\r\nError Code:11")), restore, horn}}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

TEST(ErrorReportText, IsTheMessageAndTheCodeOnItsOwnLine)
{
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
