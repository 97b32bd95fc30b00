// Bringing the audio engine up at program start: version check, the two devices, the default jingles and the
// horn's defaults. The error box and the slots are reached only through the hooks, so this glue knows no window.
#pragma once

#include "audio/engine/engine.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

struct BassLadenHooks
{
    // Puts `text` into the error box and shows it modally; returns when the operator has closed it. Creates the
    // box first when it does not exist yet.
    std::function<void(const QString& text)> showErrorBox;
    // Puts the error box's own question back after a failure the program survives.
    std::function<void()> restoreErrorBoxQuestion;
    // Loads the three default jingles into slots 1, 2 and 3, in that order.
    std::function<void()> loadDefaultJingles;
    // Sets the horn's pitch and loudness to their defaults.
    std::function<void()> setHornDefaults;
};

enum class StartupOutcome {
    Running, // the program goes on (also after the output device failed: the jingles then play on no device)
    Fatal, // the engine cannot be used; the program must end with exit status 0 before its window is shown
};

// The texts of the error box.
inline const QString wrongVersionText = QStringLiteral("An incorrect version of BASS.DLL was loaded");
QString firstDeviceFailedText(int errorCode);
QString secondDeviceFailedText(int errorCode);

// outdev[1] is the device opened first (0, the no-output device) and then 1, the system's output.
StartupOutcome bassLaden(klangor::audio::Engine& engine, std::array<std::uint32_t, 2>& outdev,
                         const BassLadenHooks& hooks);

// The text of a failed engine call as the user sees it: msg, a line break, and the engine's error code.
QString errorReportText(const QString& msg, int errorCode);
