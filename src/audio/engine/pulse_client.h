// A client of the sound server as Klangor introduces itself to it: the application's name and id, which the
// desktop's sound settings show and keep their per-application choices by.
#pragma once

#include <pulse/pulseaudio.h>

namespace klangor::audio {

// A new, unconnected context on `api` named `name`; with a `mediaRole` its streams carry that role. Null when
// libpulse could not make one.
pa_context* newClientContext(pa_mainloop_api* api, const char* name, const char* mediaRole = nullptr);

} // namespace klangor::audio
