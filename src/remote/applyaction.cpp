/*
 * Carries out a remote action by calling the JingleConsole method that belongs to its kind, and
 * gives a slot's state its word. Neither function keeps anything between calls; the relative
 * actions ask the console for its present state first.
 */
#include "remote/applyaction.h"

// Slot and page are handed to the console as they come, so both sides must count alike; a
// difference stops the build.
static_assert(remoteSlotCount == JingleConsole::slotCount);
static_assert(remotePageCount == JingleConsole::maxPages);

void applyRemoteAction(JingleConsole& console, const RemoteAction& action)
{
    switch (action.kind) {
    case RemoteAction::Kind::Play:
        console.pressPlay(action.slot);
        break;
    case RemoteAction::Kind::Stop:
        console.pressStop(action.slot);
        break;
    case RemoteAction::Kind::Fade:
        console.fadeClick(action.slot);
        break;
    case RemoteAction::Kind::StopAll:
        console.stopAll();
        break;
    case RemoteAction::Kind::Volume:
        // This kind names the wanted state, so repeating it changes nothing, whereas ToggleVolume
        // calls the switch every time.
        if (console.quiet() != action.on) {
            console.toggleVolume();
        }
        break;
    case RemoteAction::Kind::Press:
        console.pressSlot(action.slot);
        break;
    case RemoteAction::Kind::FadeAll:
        console.fadeAll();
        break;
    case RemoteAction::Kind::ToggleVolume:
        console.toggleVolume();
        break;
    case RemoteAction::Kind::Page:
        console.showPage(action.page);
        break;
    case RemoteAction::Kind::NextPage:
        console.showPage(console.shownPage() + 1);
        break;
    case RemoteAction::Kind::PreviousPage:
        console.showPage(console.shownPage() - 1);
        break;
    // The console has no part in this kind.
    case RemoteAction::Kind::Horn:
        break;
    }
}

QLatin1StringView slotStateName(JingleConsole::SlotState state)
{
    switch (state) {
    case JingleConsole::SlotState::Playing:
        return QLatin1StringView("playing");
    case JingleConsole::SlotState::Fading:
        return QLatin1StringView("fading");
    // Ready shares the return below, which also covers a value outside the enumerators.
    case JingleConsole::SlotState::Ready:
        break;
    }
    return QLatin1StringView("ready");
}
