/*
 * Makes sound files for tests: sample generators feed the WAV writers, through libsndfile, and the
 * MP3 writer, through LAME. Samples are interleaved throughout, so a vector holds frames times
 * channels values. Byte-level helpers find frame boundaries in an MP3 and put tags before it, so
 * that tests can build altered files with readBytes and writeBytes. Write errors are thrown as
 * std::runtime_error naming the path.
 */
#include "support/sounds/sound_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <lame/lame.h>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace klangor::audio::test {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why)
{
    throw std::runtime_error("cannot write " + path.string() + ": " + why);
}

// Writes interleaved `samples` as a WAV of `format` (SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...).
template <typename Sample>
void writeSndfile(const std::filesystem::path& path, const std::vector<Sample>& samples, int rate, int channels,
                  int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        // Without a handle, sf_strerror(nullptr) gives the reason the last open failed.
        fail(path, sf_strerror(nullptr));
    }
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
    sf_count_t written = 0;
    if constexpr (std::is_same_v<Sample, float>) {
        written = sf_writef_float(file, samples.data(), frames);
    } else {
        written = sf_writef_short(file, samples.data(), frames);
    }
    // Fetched before sf_close, which frees the handle the text is asked from.
    const std::string error = sf_strerror(file);
    if (sf_close(file) != 0 || written != frames) {
        fail(path, error);
    }
}

} // namespace

// Every channel gets the same sample. The frame count is rounded to the nearest whole frame: 0.5 s
// at 44100 Hz gives 22050 frames, or 44100 values in stereo.
std::vector<std::int16_t> sine(double seconds, int rate, int channels, double freq, double amplitude)
{
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<std::int16_t> samples;
    samples.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate);
        // Full scale is lopsided: an amplitude of 1.0 peaks at 32768, which does not fit 16 bits,
        // and is clamped to 32767.
        const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(value * 32768.0, -32768.0, 32767.0)));
        samples.insert(samples.end(), static_cast<std::size_t>(channels), sample);
    }
    return samples;
}

// The first channel counts frames, so a sample tells its position, modulo 16384: frame 16385 holds
// 1. The other channels hold a constant -1000, which the count never reaches, so swapped channels
// show up. Needs at least one channel.
std::vector<std::int16_t> ramp(std::int64_t frames, int channels)
{
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        samples.push_back(static_cast<std::int16_t>(i % 16384));
        samples.insert(samples.end(), static_cast<std::size_t>(channels - 1), std::int16_t{-1000});
    }
    return samples;
}

void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int rate, int channels)
{
    writeSndfile(path, samples, rate, channels, SF_FORMAT_PCM_16);
}

void writeFloatWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int channels)
{
    writeSndfile(path, samples, rate, channels, SF_FORMAT_FLOAT);
}

// Encodes at a constant 128 kbit/s, wholly in memory, because the Info frame at the start can be
// filled in only after the flush.
void writeMp3(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int rate, int channels,
              bool infoFrame)
{
    if (channels != 1 && channels != 2) {
        fail(path, "MP3 has one or two channels");
    }
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), &lame_close);
    if (!lame) {
        fail(path, "lame_init failed");
    }
    lame_set_in_samplerate(lame.get(), rate);
    // Set to the input rate so that LAME does not choose another one and resample.
    lame_set_out_samplerate(lame.get(), rate);
    lame_set_num_channels(lame.get(), channels);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame.get(), 128);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_quality(lame.get(), 7);
    lame_set_bWriteVbrTag(lame.get(), infoFrame ? 1 : 0);
    // No ID3 tag may come first: the Info frame is copied to offset 0 below, and mp3FrameOffsets
    // expects a frame header there.
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        fail(path, "unsupported sample rate or channel count for MP3");
    }
    const int frames = static_cast<int>(samples.size()) / channels;
    // LAME's worst case for one encode call is 1.25 bytes per frame plus 7200; the rest leaves
    // room for the flush. One second at 44100 Hz gives 55125 + 23584 = 78709 bytes.
    std::vector<unsigned char> mp3(static_cast<std::size_t>(frames) * 5 / 4 + 7200 + 16384);
    std::vector<std::int16_t> pcm = samples; // lame's interleaved encoder takes a non-const buffer
    int size = channels == 1
        ? lame_encode_buffer(lame.get(), pcm.data(), pcm.data(), frames, mp3.data(), static_cast<int>(mp3.size()))
        : lame_encode_buffer_interleaved(lame.get(), pcm.data(), frames, mp3.data(), static_cast<int>(mp3.size()));
    if (size < 0) {
        fail(path, "lame_encode_buffer failed");
    }
    const int flushed = lame_encode_flush(lame.get(), mp3.data() + size, static_cast<int>(mp3.size()) - size);
    if (flushed < 0) {
        fail(path, "lame_encode_flush failed");
    }
    size += flushed;
    if (infoFrame) {
        // The Info frame is known only at the end; it replaces the placeholder frame LAME put first.
        unsigned char tag[2880];
        const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag, sizeof tag);
        // If the buffer is too small, LAME returns the size it needs instead of writing the frame,
        // hence the check against sizeof tag.
        if (tagSize == 0 || tagSize > sizeof tag || tagSize > static_cast<std::size_t>(size)) {
            fail(path, "no room for the Info frame");
        }
        std::copy(tag, tag + tagSize, mp3.begin());
    }
    writeBytes(path, std::vector<std::uint8_t>(mp3.begin(), mp3.begin() + size));
}

// Walks from header to header, computing each frame's length, and stops at the first four bytes
// that are not a usable Layer III header. A tag in front of the audio therefore gives an empty
// list. A last frame that is cut short is still listed, as its length is not checked against the
// data.
std::vector<std::size_t> mp3FrameOffsets(const std::vector<std::uint8_t>& mp3)
{
    // Layer III only, which is all writeMp3 writes.
    static constexpr int mpeg1Kbits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int mpeg2Kbits[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    while (at + 4 <= mp3.size()) {
        const std::uint8_t* h = mp3.data() + at;
        const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int bitrateIndex = h[2] >> 4;
        const int rateIndex = (h[2] >> 2) & 3;
        // Besides the 11 sync bits, this rejects reserved versions and rates, other layers, and
        // bitrate indexes 0 (free format) and 15 (invalid), for which no length can be computed.
        // It also keeps rateIndex within its table of three.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || ((h[1] >> 1) & 3) != 1 || bitrateIndex == 0
            || bitrateIndex == 15 || rateIndex == 3) {
            break;
        }
        const int rate = mpeg1Rates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        const int padding = (h[2] >> 1) & 1;
        // The division rounds down, as the format demands: MPEG-1 at 128 kbit/s and 44100 Hz gives
        // 417 bytes, or 418 with padding. MPEG-2 and 2.5 frames hold half as many samples, hence
        // 72 for 144.
        const int bytes = version == 3 ? 144 * mpeg1Kbits[bitrateIndex] * 1000 / rate + padding
                                       : 72 * mpeg2Kbits[bitrateIndex] * 1000 / rate + padding;
        offsets.push_back(at);
        at += static_cast<std::size_t>(bytes);
    }
    return offsets;
}

// Each tag is ten bytes with no body, so the audio starts at count * 10: three tags put it at
// offset 30.
std::vector<std::uint8_t> withEmptyId3Tags(std::size_t count, const std::vector<std::uint8_t>& audio)
{
    static constexpr std::uint8_t emptyTag[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * sizeof emptyTag + audio.size());
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), std::begin(emptyTag), std::end(emptyTag));
    }
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since the stream is then already in a failed
    // state.
    if (!out) {
        fail(path, "file write failed");
    }
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "klangor-engine-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so it needs a writable buffer, which afterwards holds the
    // real name.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace klangor::audio::test
