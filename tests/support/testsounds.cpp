#include "testsounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <lame/lame.h>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

namespace {

// Interleaved 16-bit samples of the same sine on every channel.
std::vector<short> sineSamples(double seconds, int rate, int channels, double freq, double amplitude)
{
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<short> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate);
        const auto sample = static_cast<short>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
        for (int c = 0; c < channels; ++c) {
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = sample;
        }
    }
    return samples;
}

[[noreturn]] void fail(const QString& path, const std::string& why)
{
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + why);
}

} // namespace

void writeSineWav(const QString& path, double seconds, int rate, int channels, double freq, double amplitude)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) {
        fail(path, sf_strerror(nullptr));
    }
    const std::vector<short> samples = sineSamples(seconds, rate, channels, freq, amplitude);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const sf_count_t written = sf_writef_short(file, samples.data(), frames);
    const std::string error = sf_strerror(file);
    if (sf_close(file) != 0 || written != frames) {
        fail(path, error);
    }
}

void writeSineMp3(const QString& path, double seconds, bool withInfoFrame, int rate, int channels, double freq,
                  double amplitude)
{
    if (channels != 1 && channels != 2) {
        fail(path, "MP3 has one or two channels");
    }
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), &lame_close);
    if (!lame) {
        fail(path, "lame_init failed");
    }
    lame_set_in_samplerate(lame.get(), rate);
    lame_set_out_samplerate(lame.get(), rate);
    lame_set_num_channels(lame.get(), channels);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame.get(), 128);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_bWriteVbrTag(lame.get(), withInfoFrame ? 1 : 0);
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        fail(path, "unsupported sample rate or channel count for MP3");
    }

    std::vector<short> samples = sineSamples(seconds, rate, channels, freq, amplitude);
    const int frames = static_cast<int>(samples.size() / static_cast<std::size_t>(channels));
    std::vector<unsigned char> mp3(static_cast<std::size_t>(1.25 * frames + 7200 + 16384));
    int size = channels == 1
        ? lame_encode_buffer(lame.get(), samples.data(), samples.data(), frames, mp3.data(),
                             static_cast<int>(mp3.size()))
        : lame_encode_buffer_interleaved(lame.get(), samples.data(), frames, mp3.data(), static_cast<int>(mp3.size()));
    if (size < 0) {
        fail(path, "lame_encode_buffer failed");
    }
    const int tail = lame_encode_flush(lame.get(), mp3.data() + size, static_cast<int>(mp3.size()) - size);
    if (tail < 0) {
        fail(path, "lame_encode_flush failed");
    }
    size += tail;

    if (withInfoFrame) {
        // The encoder left room for the Info frame at the very start; it can only be filled in now that the frame
        // count is known.
        unsigned char tag[2880];
        const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag, sizeof tag);
        if (tagSize == 0 || tagSize > sizeof tag || tagSize > static_cast<std::size_t>(size)) {
            fail(path, "no room for the Info frame");
        }
        std::copy(tag, tag + tagSize, mp3.begin());
    }

    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.toLocal8Bit().constData(), "wb"), &std::fclose);
    if (!file
        || std::fwrite(mp3.data(), 1, static_cast<std::size_t>(size), file.get()) != static_cast<std::size_t>(size)) {
        fail(path, "file write failed");
    }
}

} // namespace testsupport
