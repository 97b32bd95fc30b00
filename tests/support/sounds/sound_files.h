// Real sound files for tests, written with libsndfile and libmp3lame; no Qt, so that the engine's tests also build
// in the engine-only configuration. Writers throw std::runtime_error, naming the file and the reason, on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace klangor::audio::test {

// Interleaved 16-bit frames of a sine at `freq` Hz, the same on every channel; `amplitude` 1.0 is full scale.
std::vector<std::int16_t> sine(double seconds, int rate, int channels, double freq, double amplitude);

// Frames whose first channel counts up (frame i is i modulo 16384), so that a position can be read off a sample.
std::vector<std::int16_t> ramp(std::int64_t frames, int channels);

void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int rate, int channels);
// 32-bit float WAV; the samples are written as they are, even values out of range, infinities and NaN.
void writeFloatWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int channels);

// 128 kbit/s CBR MP3 of one or two channels, without ID3 tags. With `infoFrame` LAME writes its Info frame (frame
// count, encoder delay and padding) as the first frame; without it the length is only known by walking the frames.
void writeMp3(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int rate, int channels,
              bool infoFrame);

// Where each MPEG audio frame of `mp3` starts, the Info frame included, following the frame headers from the start
// of the file (as writeMp3 writes it: no tags) for as long as they follow back to back.
std::vector<std::size_t> mp3FrameOffsets(const std::vector<std::uint8_t>& mp3);

// `count` empty ID3v2 tags (ten bytes each, nothing in them) in front of `audio`.
std::vector<std::uint8_t> withEmptyId3Tags(std::size_t count, const std::vector<std::uint8_t>& audio);

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace klangor::audio::test
