// A client of the sound server as Klangor introduces itself to it: the application's name and id, which the
// desktop's sound settings show and keep their per-application choices by.
#pragma once

#include <chrono>
#include <pulse/pulseaudio.h>

namespace klangor::audio {

// How long a caller waits for a server that took the connection to answer, before it goes on without the answer: a
// server that answers at all does so within milliseconds; one that hangs (stalled, or still starting) is left to
// answer in the background. A running output whose server leaves a question unanswered and takes no data for as long
// stalls: the starts it has not taken are withdrawn, and starts are refused until it answers again.
inline constexpr std::chrono::milliseconds kServerAnswerWait{250};

// A new, unconnected context on `api` named `name`; with a `mediaRole` its streams carry that role. Null when
// libpulse could not make one.
pa_context* newClientContext(pa_mainloop_api* api, const char* name, const char* mediaRole = nullptr);

} // namespace klangor::audio
