// Real sound files for tests, written where the test asks: QString paths in front of the writers of sound_files.h.
// Both throw std::runtime_error when the file cannot be written, which fails the running test with the reason.
#pragma once

#include <QString>

namespace testsupport {

// 16-bit PCM WAV of a sine at `freq` Hz and `amplitude` (1.0 = full scale), the same signal on every channel.
void writeSineWav(const QString& path, double seconds, int rate = 44100, int channels = 1, double freq = 1000.0,
                  double amplitude = 0.5);

// 128 kbit/s CBR MP3 of a sine, without ID3 tags. With `withInfoFrame` the first frame is LAME's Info frame carrying
// the exact frame count and encoder delay/padding; without it the length can only be found by scanning the frames.
void writeSineMp3(const QString& path, double seconds, bool withInfoFrame, int rate = 44100, int channels = 1,
                  double freq = 1000.0, double amplitude = 0.5);

} // namespace testsupport
