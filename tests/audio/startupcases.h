// The engine's start-up against injected failures, one table for both the start-up itself (its steps, in order) and
// the main window that shows what went wrong: another version word, a device that will not open with a chosen code.
#pragma once

#include "audio/bassladen.h"
#include "audio/engine/engine.h"

#include <QString>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace startupcases {

inline const QString jingles = QStringLiteral("jingles");
inline const QString horn = QStringLiteral("horn defaults");
inline const QString restore = QStringLiteral("question restored");
inline const QString boxPrefix = QStringLiteral("box: ");
inline QString box(const QString& text)
{
    return boxPrefix + text;
}

struct StartupCase
{
    const char* name;
    std::uint32_t version;
    std::optional<int> failingDevice;
    int failureCode;
    StartupOutcome outcome;
    std::vector<int> initCalls; // the start-up's own, before the pre-listen output opens
    std::vector<QString> steps; // what the start-up asked the program to do, in order

    // What the error box says (null: no box).
    QString boxText() const
    {
        for (const QString& step : steps) {
            if (step.startsWith(boxPrefix)) {
                return step.mid(boxPrefix.size());
            }
        }
        return {};
    }
};

inline void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

inline const QString version = QStringLiteral("An incorrect version of BASS.DLL was loaded");

inline const StartupCase cases[] = {
    {"version_2_4", 0x02040000, std::nullopt, 0, StartupOutcome::Running, {0, 1}, {jingles, horn}},
    {"version_2_4_revision_17", 0x02040011, std::nullopt, 0, StartupOutcome::Running, {0, 1}, {jingles, horn}},
    {"version_2_4_any_revision", 0x0204FFFF, std::nullopt, 0, StartupOutcome::Running, {0, 1}, {jingles, horn}},
    {"version_2_3", 0x02030000, std::nullopt, 0, StartupOutcome::Fatal, {}, {box(version)}},
    {"version_2_5", 0x02050000, std::nullopt, 0, StartupOutcome::Fatal, {}, {box(version)}},
    {"device0_fails",
     0x02040000,
     0,
     klangor::audio::ERROR_DRIVER,
     StartupOutcome::Fatal,
     {0},
     {box(QStringLiteral("Cant't initialize device 2\r\nError #11"))}},
    {"device0_fails_catch_all",
     0x02040000,
     0,
     klangor::audio::ERROR_UNKNOWN,
     StartupOutcome::Fatal,
     {0},
     {box(QStringLiteral("Cant't initialize device 2\r\nError #-1"))}},
    {"device1_fails",
     0x02040000,
     1,
     klangor::audio::ERROR_DRIVER,
     StartupOutcome::Running,
     {0, 1},
     {box(QStringLiteral("Kann zweites Soundgerät nicht initialisieren\r\nError Code:11")), restore, horn}},
};

inline std::string caseName(const ::testing::TestParamInfo<StartupCase>& info)
{
    return info.param.name;
}

} // namespace startupcases
