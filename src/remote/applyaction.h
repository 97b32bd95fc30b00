// Runs what a remote asked on the console, exactly as the operator's buttons do, and names the console's states
// for the remotes.
#pragma once

#include "console/jingleconsole.h"
#include "remote/remoteaction.h"

#include <QLatin1StringView>

// A play, stop, press, fade, fade-all, stop-all, volume or page action, through the console's presses (the bounce
// guard included). The horn is held per connection, so its owner runs it; a horn action does nothing here.
void applyRemoteAction(JingleConsole& console, const RemoteAction& action);

// "ready", "playing" or "fading", as the page and OSC senders are told.
QLatin1StringView slotStateName(JingleConsole::SlotState state);
