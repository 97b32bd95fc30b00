// Real-time scheduling for the thread that feeds the sound card: the first thing an audio thread does.
#pragma once

namespace klangor::audio {

// Moves the calling thread to round-robin real-time scheduling where the system grants it: directly (root, or
// RLIMIT_RTPRIO), else through rtkit on the system bus, as desktop audio programs do. Where neither works the thread
// stays at normal priority, and the first refusal in the process says so on stderr. Returns whether it worked.
bool makeThreadRealtime();

} // namespace klangor::audio
