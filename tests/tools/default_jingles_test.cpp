// The default jingles as the program will find them beside its executable: whole MP3 files whose length
// is known from their Info frame, long enough to be jingles, sounding throughout and never clipping.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <mpg123.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kJingles[] = {
    "Reiten - Star Wars (Einmarsch).mp3",
    "Reiten - Fanfahre.mp3",
    "Reiten - Frei Weg (Galopp).mp3",
};

std::string pathOf(const std::string& name)
{
    return std::string(KLANGOR_PROGRAM_DIR) + "/" + name;
}

struct Decoded
{
    long rate = 0;
    int channels = 0;
    off_t framesFromHeader = -1; // before any scan: from the Info frame, or a guess from the file size
    off_t framesScanned = -1;
    std::vector<float> samples; // interleaved

    // Zero channels, as after a failed decode, count as no frames instead of dividing by zero.
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0; }
};

// Decodes a file once per process and hands out the cached result. Map entries stay where they are
// when others are added, so the reference remains valid.
const Decoded& decode(const std::string& name)
{
    static std::map<std::string, Decoded> cache;
    if (const auto found = cache.find(name); found != cache.end()) {
        return found->second;
    }
    // The entry exists before decoding starts: after a failure later callers get it as far as it
    // was filled, without a second report.
    Decoded& decoded = cache[name];
    mpg123_init();
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), &mpg123_delete);
    if (!handle) {
        ADD_FAILURE() << "mpg123_new failed: " << error;
        return decoded;
    }
    // Forced float output is what allows the byte buffer below to be read as floats.
    mpg123_param(handle.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
    if (mpg123_open(handle.get(), pathOf(name).c_str()) != MPG123_OK) {
        ADD_FAILURE() << "cannot open " << pathOf(name);
        return decoded;
    }
    int encoding = 0;
    mpg123_getformat(handle.get(), &decoded.rate, &decoded.channels, &encoding);
    // Has to be asked before the scan, which replaces this value with the counted length; the test
    // compares the two.
    decoded.framesFromHeader = mpg123_length(handle.get());
    mpg123_scan(handle.get());
    decoded.framesScanned = mpg123_length(handle.get());
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
        const auto* floats = reinterpret_cast<const float*>(buffer.data());
        // Appended before the result is looked at, since the last call may deliver samples along
        // with MPG123_DONE. A full buffer of 65536 bytes holds 16384 floats, or 8192 stereo
        // frames.
        decoded.samples.insert(decoded.samples.end(), floats, floats + done / sizeof(float));
        if (result == MPG123_DONE) {
            break;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            ADD_FAILURE() << name << ": decoding failed: " << mpg123_strerror(handle.get());
            break;
        }
    }
    mpg123_close(handle.get());
    return decoded;
}

double decibels(double amplitude)
{
    // The floor turns digital silence into -240 dB instead of minus infinity.
    return 20 * std::log10(std::max(amplitude, 1e-12));
}

class DefaultJingle : public ::testing::TestWithParam<const char*>
{
};

TEST_P(DefaultJingle, IsStereoAt44100HzWithItsExactLengthInAnInfoFrame)
{
    const Decoded& jingle = decode(GetParam());
    EXPECT_EQ(jingle.rate, 44100);
    EXPECT_EQ(jingle.channels, 2);

    std::ifstream file(pathOf(GetParam()), std::ios::binary);
    std::string head(1024, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_NE(head.find("Info"), std::string::npos) << "no LAME Info frame at the start";
    // The length known without a scan is the exact one, so loading the jingle costs no scan.
    EXPECT_EQ(jingle.framesFromHeader, jingle.framesScanned);
    EXPECT_EQ(static_cast<off_t>(jingle.frames()), jingle.framesScanned);
}

TEST_P(DefaultJingle, LastsBetween15And45Seconds)
{
    const double seconds = decode(GetParam()).seconds();
    EXPECT_GE(seconds, 15.0);
    EXPECT_LE(seconds, 45.0);
}

TEST_P(DefaultJingle, PeaksAtAboutMinusOneDecibelWithoutClipping)
{
    const std::vector<float>& samples = decode(GetParam()).samples;
    ASSERT_FALSE(samples.empty());
    double peak = 0;
    for (float sample : samples) {
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
    }
    // As amplitudes, the two bounds are about 0.97 and 0.79 of full scale.
    EXPECT_LT(decibels(peak), -0.3);
    EXPECT_GT(decibels(peak), -2.0);
}

TEST_P(DefaultJingle, SoundsInEverySecond)
{
    const Decoded& jingle = decode(GetParam());
    // More than a second is needed so that the unsigned subtraction for `last` cannot wrap. A
    // failed decode stops here too, as 0 is not greater than 0.
    ASSERT_GT(jingle.frames(), static_cast<std::size_t>(jingle.rate));
    const std::size_t window = jingle.rate;
    const std::size_t hop = window / 4;
    double quietest = 0;
    std::size_t quietestAt = 0;
    const std::size_t last = jingle.frames() - window;
    // Windows of one second overlap by three quarters, and the final step is clamped to `last` so
    // that the very end is measured. With 100000 frames at 44100 Hz `last` is 55900: the starts
    // run 0, 11025 and so on to 55125, then 55900, and 55901 ends the loop.
    for (std::size_t start = 0; start <= last; start = start < last ? std::min(start + hop, last) : last + 1) {
        double energy = 0;
        for (std::size_t i = start * jingle.channels; i < (start + window) * jingle.channels; ++i) {
            energy += jingle.samples[i] * jingle.samples[i];
        }
        // Root mean square over both channels together, so one silent channel alone does not count
        // as silence.
        const double level = decibels(std::sqrt(energy / (window * jingle.channels)));
        // The first window is taken whatever its level, so the initial 0 is not mistaken for a
        // measurement.
        if (start == 0 || level < quietest) {
            quietest = level;
            quietestAt = start;
        }
    }
    // The last second, the final chord's ring, counts too: an ending, not a silence.
    EXPECT_GT(quietest, -40.0) << "quietest second starts at " << static_cast<double>(quietestAt) / jingle.rate << " s";
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultJingle, ::testing::ValuesIn(kJingles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest does not accept blanks, dashes or brackets in these
                             // names. The last four characters, ".mp3", are cut off and the rest
                             // is filtered: "Reiten - Fanfahre.mp3" becomes "ReitenFanfahre". Two
                             // files must not shrink to the same name.
                             std::string name;
                             std::copy_if(info.param, info.param + std::strlen(info.param) - 4,
                                          std::back_inserter(name), [](char c) { return std::isalnum(c); });
                             return name;
                         });

TEST(DefaultJingles, HaveDifferentLengthsInWholeSeconds)
{
    std::vector<long> seconds;
    for (const char* name : kJingles) {
        // Rounded to the nearest second, so 19.6 s and 20.4 s would count as equal.
        seconds.push_back(std::lround(decode(name).seconds()));
    }
    // Sorting brings equal lengths side by side, where adjacent_find can see them.
    std::sort(seconds.begin(), seconds.end());
    EXPECT_EQ(std::adjacent_find(seconds.begin(), seconds.end()), seconds.end());
}

} // namespace
