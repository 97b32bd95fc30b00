/*
 * Opens the engine in fixed steps and reports each failure through the hooks. A wrong version or a
 * failed first device ends the start at once; a failed second device is shown, and the start goes
 * on without the default jingles.
 */
#include "audio/bassladen.h"

namespace audio = klangor::audio;

QString firstDeviceFailedText(int errorCode)
{
    return QStringLiteral("Cant't initialize device 2\r\nError #") + QString::number(errorCode);
}

QString secondDeviceFailedText(int errorCode)
{
    return QStringLiteral("Kann zweites Soundgerät nicht initialisieren\r\nError Code:") + QString::number(errorCode);
}

StartupOutcome bassLaden(audio::Engine& engine, std::array<std::uint32_t, 2>& outdev, const BassLadenHooks& hooks)
{
    // Only the upper 16 bits count: 0x02041103 is compared as 0x0204.
    if ((engine.GetVersion() >> 16) != audio::VERSION) {
        hooks.showErrorBox(wrongVersionText);
        return StartupOutcome::Fatal;
    }

    if (!engine.Init(int(outdev[1]), 44100, 0, nullptr, nullptr)) {
        hooks.showErrorBox(firstDeviceFailedText(engine.ErrorGetCode()));
        return StartupOutcome::Fatal;
    }

    // Written back to the caller's array, and stays 1 even when this device fails.
    outdev[1] = 1;
    if (engine.Init(int(outdev[1]), 44100, 0, nullptr, nullptr)) {
        hooks.loadDefaultJingles();
    } else {
        hooks.showErrorBox(secondDeviceFailedText(engine.ErrorGetCode()));
        // The same box later asks whether to quit; it must not still show the failure then.
        hooks.restoreErrorBoxQuestion();
    }

    // Reached whether or not the second device opened.
    hooks.setHornDefaults();
    return StartupOutcome::Running;
}

QString errorReportText(const QString& msg, int errorCode)
{
    return msg + QStringLiteral("\r\n(Error code: ") + QString::number(errorCode) + u')';
}
