// Runs what a remote asked on the console, exactly as the operator's buttons do.
#pragma once

#include "remoteaction.h"

class JingleConsole;

// A play, stop, fade, stop-all or volume action, through the console's presses (the bounce guard included). The
// horn is held per connection, so its owner runs it; a horn action does nothing here.
void applyRemoteAction(JingleConsole& console, const RemoteAction& action);
