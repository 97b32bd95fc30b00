// File streams: exact lengths of WAV and MP3 (with and without an Info frame, at other rates, with a break in the
// frame chain), samples that are not finite, bad input, paths that are not ASCII, and files that change under a
// playing stream.
#include "audio/engine/manual_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <unistd.h>

namespace klangor::audio::test {
namespace {

using FilesTest = ManualEngineTest;

// The engine calls back through a plain function pointer, so the count lives at namespace scope.
// Each test that counts ends sets it to 0 before it starts a stream, since it keeps its value from
// one stream to the next.
int endCount = 0;
// Ignores which stream ended, so a count means something only while a single stream carries this
// sync.
void countEnd(Handle, Handle, std::uint32_t, std::uint64_t, void*)
{
    ++endCount;
}

// One file to write and measure. `infoFrame` counts only when `mp3` is true; the WAV rows leave it
// false.
struct LengthCase
{
    const char* name;
    double seconds;
    int rate;
    int channels;
    bool mp3;
    bool infoFrame;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const LengthCase& c)
{
    return out << c.name;
}

// The engine fixture is no parameterised test itself, so the parameter comes in through
// WithParamInterface. The other parameterised fixtures here do the same.
class LengthTest : public ManualEngineTest, public ::testing::WithParamInterface<LengthCase>
{
};

// The reported length is exact (for WAV and for MP3 with an Info frame: the encoded samples; for MP3 without one:
// what decoding the whole file yields), and playing the stream to its end covers exactly that length.
TEST_P(LengthTest, LengthIsExactAndIsWhatPlays)
{
    const LengthCase& c = GetParam();
    const auto samples = sine(c.seconds, c.rate, c.channels, 440.0, 0.5);
    const auto path = dir_ / (std::string(c.name) + (c.mp3 ? ".mp3" : ".wav"));
    if (c.mp3) {
        writeMp3(path, samples, c.rate, c.channels, c.infoFrame);
    } else {
        writeWav(path, samples, c.rate, c.channels);
    }
    const Handle stream = open(path);
    const std::uint64_t length = engine_->ChannelGetLength(stream, POS_BYTE);
    // `samples` holds 16-bit values of all channels, so two bytes each: 2.5 s of mono at 44.1 kHz
    // are 110250 samples, 220500 bytes. Lengths are thus counted at the file's own rate and
    // channel count, not the output's.
    const std::uint64_t encoded = samples.size() * 2;
    if (!c.mp3 || c.infoFrame) {
        EXPECT_EQ(length, encoded);
        EXPECT_NEAR(engine_->ChannelBytes2Seconds(stream, length), c.seconds, 1e-9);
    } else {
        // Without an Info frame the encoder's delay and padding stay in: up to two frames more.
        EXPECT_GT(length, encoded);
        // Two frames of 1152 samples at 2 bytes: 4608 bytes for mono, 9216 for stereo. At 22.05
        // kHz an MP3 frame has 576 samples, so there the same bound allows four frames.
        EXPECT_LE(length, encoded + 2 * 1152 * 2 * static_cast<std::uint64_t>(c.channels));
    }

    endCount = 0;
    // Set before the stream plays, so that an end in the very first block would be counted as
    // well.
    engine_->ChannelSetSync(stream, SYNC_END, 0, &countEnd, nullptr);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    std::uint64_t played = 0;
    // The cap of ten seconds keeps a stream that never ends from hanging the test; the longest
    // case lasts about 3.5 s. `played` counts output frames, whatever the file's rate.
    while (engine_->ChannelIsActive(stream) == ACTIVE_PLAYING && played < 10 * 44100) {
        advance(441);
        played += 441;
    }
    // Zero would mean that the end was not told, two that it was told again.
    EXPECT_EQ(endCount, 1);
    // The position is read after the end, so a stream that has run out must stay at its end and
    // not go back to 0.
    EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), length) << "played to the end of the reported length";
}

// Each name serves as file name and as test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, LengthTest,
                         ::testing::Values(LengthCase{"wav_2_5s_mono", 2.5, 44100, 1, false, false},
                                           LengthCase{"wav_3_5s_stereo", 3.5, 44100, 2, false, false},
                                           LengthCase{"wav_3_5s_48k", 3.5, 48000, 2, false, false},
                                           LengthCase{"wav_2_5s_22k", 2.5, 22050, 1, false, false},
                                           LengthCase{"mp3_2_5s_info", 2.5, 44100, 1, true, true},
                                           LengthCase{"mp3_3_5s_info", 3.5, 44100, 2, true, true},
                                           LengthCase{"mp3_2_5s_noinfo", 2.5, 44100, 1, true, false},
                                           LengthCase{"mp3_3_5s_noinfo", 3.5, 44100, 2, true, false},
                                           LengthCase{"mp3_3_5s_48k_info", 3.5, 48000, 2, true, true},
                                           LengthCase{"mp3_2_5s_22k_noinfo", 2.5, 22050, 1, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// MP3s without an Info frame whose chain of frame headers breaks before the end of the file.
struct BrokenChain
{
    const char* name;
    bool joined; // two copies of a 2-second file with an ID3v2 tag between them; else one with a damaged header
};

std::ostream& operator<<(std::ostream& out, const BrokenChain& c)
{
    return out << c.name;
}

class BrokenChainTest : public ManualEngineTest, public ::testing::WithParamInterface<BrokenChain>
{
};

// libmpg123 reads on over a tag or a damaged frame in the middle; the reported length covers all of what it decodes,
// and the stream plays on to that end.
TEST_P(BrokenChainTest, LengthCoversTheWholeFileAndIsWhatPlays)
{
    const BrokenChain& c = GetParam();
    // Written without an Info frame, so that no stored frame count can give the length; it has to
    // come from the frames themselves.
    writeMp3(dir_ / "part.mp3", sine(2.0, 44100, 2, 440.0, 0.5), 44100, 2, false);
    const auto part = readBytes(dir_ / "part.mp3");
    std::vector<std::uint8_t> bytes = part;
    if (c.joined) {
        // ID3v2 stores its size in four bytes of seven bits each, so the closing 1, 0 means 1 *
        // 128 + 0 = 128, not 256. The padding added below must match that number.
        const std::vector<std::uint8_t> id3{'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0}; // 128 bytes of padding follow
        bytes.insert(bytes.end(), id3.begin(), id3.end());
        bytes.resize(bytes.size() + 128, 0);
        bytes.insert(bytes.end(), part.begin(), part.end());
    } else {
        // 128 kbit/s at 44.1 kHz: frames of 417 bytes, 418 with the padding bit.
        std::size_t frame = 0;
        // Hops from header to header up to the first one at or beyond the middle. Bit 1 of a
        // header's third byte is the padding bit: 0x90 gives a step of 417, 0x92 one of 418. With
        // a fixed step the walk would drift off the headers and the damage would land in audio
        // data.
        while (frame < bytes.size() / 2) {
            frame += 417 + ((bytes[frame + 2] >> 1) & 1);
        }
        // A frame header begins with eleven set bits; clearing its first byte means that no header
        // is found here.
        bytes[frame] = 0;
    }
    writeBytes(dir_ / "broken.mp3", bytes);

    // The yardstick is the engine's own length for the undamaged part, doubled when the file holds
    // two copies. That length already includes the encoder's delay and padding.
    const std::uint64_t whole = engine_->ChannelGetLength(open(dir_ / "part.mp3"), POS_BYTE) * (c.joined ? 2 : 1);
    const Handle stream = open(dir_ / "broken.mp3");
    const std::uint64_t length = engine_->ChannelGetLength(stream, POS_BYTE);
    // A damaged frame costs at most two frames of audio: itself and the part of the next that used its bits.
    EXPECT_LE(length, whole);
    // Two frames of 1152 samples at 4 bytes for a 16-bit stereo pair, 9216 bytes in all.
    EXPECT_GE(length, whole - 2 * 1152 * 4);

    endCount = 0;
    engine_->ChannelSetSync(stream, SYNC_END, 0, &countEnd, nullptr);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    std::vector<float> out;
    // `left` keeps one channel, so the size of `out` counts frames and the cap is again ten
    // seconds.
    while (engine_->ChannelIsActive(stream) == ACTIVE_PLAYING && out.size() < 10 * 44100) {
        const auto block = left(advance(4410));
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(endCount, 1);
    EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), length) << "played to the end of the reported length";
    // Four bytes make one stereo frame. The last block usually runs on past the end of the stream,
    // so the reported length, not the size of `out`, marks where the sound stops.
    const auto end = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(length / 4, out.size()));
    // Looks at the last tenth of a second, 44 periods of the tone. That is longer than the two
    // frames (2304 samples) that delay and padding can add, so their silence cannot fill it.
    EXPECT_GT(*std::max_element(out.begin() + end - 4410, out.begin() + end), 0.4f) << "the tone is heard to the end";
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenChainTest,
                         ::testing::Values(BrokenChain{"joined_with_id3v2_between", true},
                                           BrokenChain{"damaged_header_in_the_middle", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, ResampledFilePlaysWithoutASeamAfterARewind)
{
    // A 48 kHz sine at 441 Hz comes out at 44.1 kHz as a sine of period 100 frames. After a rewind the first second
    // comes from the copy kept at creation and the rest from the reader, which must join it seamlessly.
    writeWav(dir_ / "tone48k.wav", sine(3.0, 48000, 1, 441.0, 0.5), 48000, 1);
    const Handle stream = open(dir_ / "tone48k.wav");
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    // Two seconds take playback past the copied first second, so the reader has moved on by the
    // time of the rewind.
    advance(2 * 44100);
    ASSERT_TRUE(engine_->ChannelStop(stream));
    ASSERT_TRUE(engine_->ChannelSetPosition(stream, 0, POS_BYTE));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    const auto out = left(advance(2 * 44100));
    // The join lies near frame 44100, well inside the checked range of 2000 to 88199.
    for (std::size_t i = 2000; i < out.size(); ++i) {
        const double expected = 0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 44100.0);
        // At its steepest the sine changes by 0.5 * 2 * pi / 100, about 0.031 per frame, so a slip
        // of a single frame at the join would far exceed this tolerance.
        ASSERT_NEAR(out[i], expected, 2e-3) << "frame " << i;
    }
}

// Both streams go into one mix, where a NaN from one would wipe out the other at that frame.
TEST_F(FilesTest, NonFiniteSamplesPlayAsSilenceAndLeaveOtherStreamsAlone)
{
    std::vector<float> flawed(44100, 0.25f);
    flawed[1000] = std::numeric_limits<float>::quiet_NaN();
    flawed[2000] = std::numeric_limits<float>::infinity();
    flawed[3000] = -std::numeric_limits<float>::infinity();
    // Needs a float WAV: 16-bit samples cannot express NaN or infinity.
    writeFloatWav(dir_ / "flawed.wav", flawed, 44100, 1);
    const auto tone = sine(1.0, 44100, 1, 441.0, 0.5);
    writeWav(dir_ / "tone.wav", tone, 44100, 1);
    const Handle flawedStream = open(dir_ / "flawed.wav");
    const Handle toneStream = open(dir_ / "tone.wav");
    ASSERT_TRUE(engine_->ChannelPlay(flawedStream, false));
    ASSERT_TRUE(engine_->ChannelPlay(toneStream, false));
    // 4096 frames take in all three flawed samples, the last of them at 3000.
    const auto out = advance(4096);
    for (std::size_t i = 0; i < 4096; ++i) {
        // The tone's 16-bit value is scaled to the range of -1 to 1. At frame 1000 both parts are
        // 0, as the tone's period is 100 frames; at frame 1001 the sum is 0.25 + 0.031, so only
        // the flawed sample itself falls silent.
        const float expected = (std::isfinite(flawed[i]) ? flawed[i] : 0.0f) + tone[i] / 32768.0f;
        ASSERT_NEAR(out[2 * i], expected, 1e-6f) << "frame " << i;
        ASSERT_NEAR(out[2 * i + 1], expected, 1e-6f) << "frame " << i;
    }
    std::array<float, 512> fft{};
    // A transform over 1024 samples gives 512 bins, and the call returns their size in bytes,
    // 2048.
    ASSERT_EQ(engine_->ChannelGetData(flawedStream, fft.data(), DATA_FFT1024), 512 * 4);
    // A single NaN among the transformed samples would spread to every bin.
    EXPECT_TRUE(std::all_of(fft.begin(), fft.end(), [](float bin) { return std::isfinite(bin); }));
}

// `name` selects what `make` writes and also supplies the file's extension.
struct BadInput
{
    const char* name;
    ErrorCode error;
};

std::ostream& operator<<(std::ostream& out, const BadInput& c)
{
    return out << c.name;
}

class BadInputTest : public ManualEngineTest, public ::testing::WithParamInterface<BadInput>
{
protected:
    // Makes the file (or directory, or nothing) called `name` and returns its path.
    std::filesystem::path make(const std::string& name)
    {
        const auto wav = dir_ / "good.wav";
        const auto mp3 = dir_ / "good.mp3";
        writeWav(wav, sine(1.5, 44100, 2, 440.0, 0.5), 44100, 2);
        writeMp3(mp3, sine(1.5, 44100, 2, 440.0, 0.5), 44100, 2, true);
        const auto wavBytes = readBytes(wav);
        const auto mp3Bytes = readBytes(mp3);
        const auto path = dir_ / name;
        // The fixed seed yields the same noise on every run, so a case cannot change its error
        // code by chance.
        std::mt19937 random(42);
        auto randomBytes = [&](std::size_t n) {
            std::vector<std::uint8_t> bytes(n);
            for (auto& b : bytes) {
                b = static_cast<std::uint8_t>(random());
            }
            return bytes;
        };
        // Takes its bytes by value, so the good file's bytes stay whole for the caller.
        auto cut = [](std::vector<std::uint8_t> bytes, std::size_t n) {
            bytes.resize(n);
            return bytes;
        };
        if (name == "directory.wav") {
            std::filesystem::create_directory(path);
        } else if (name == "empty.wav") {
            writeBytes(path, {});
        } else if (name == "header_only.wav") {
            // 44 bytes are the plain WAV header up to and including the data chunk's size, with no
            // sample after it.
            writeBytes(path, cut(wavBytes, 44));
        } else if (name == "cut_in_header.wav") {
            // Byte 30 lies within the fmt chunk's fields, which fill bytes 20 to 35.
            writeBytes(path, cut(wavBytes, 30));
        } else if (name == "bad_fmt.wav") {
            auto bytes = wavBytes;
            std::fill(bytes.begin() + 20, bytes.begin() + 36, 0xEE); // the fmt chunk's fields
            writeBytes(path, bytes);
        } else if (name == "random.wav" || name == "random.mp3") {
            writeBytes(path, randomBytes(100000));
        } else if (name == "text.mp3") {
            const std::string text = "Dies ist keine MP3-Datei, sondern Text.\r\n";
            std::vector<std::uint8_t> bytes;
            for (int i = 0; i < 200; ++i) {
                bytes.insert(bytes.end(), text.begin(), text.end());
            }
            writeBytes(path, bytes);
        } else if (name == "cut_in_first_frame.mp3") {
            // Less than one frame of 417 bytes: the frame header is there, but its body breaks
            // off.
            writeBytes(path, cut(mp3Bytes, 300));
        } else if (name == "garbage_after_first_frame.mp3") {
            auto bytes = cut(mp3Bytes, 417);
            const auto noise = randomBytes(50000);
            bytes.insert(bytes.end(), noise.begin(), noise.end());
            writeBytes(path, bytes);
        } else if (name == "id3_then_noise.mp3") {
            // The tag declares 20 bytes after its 10-byte header, hence the resize to 30; the
            // noise starts exactly where the first frame should.
            std::vector<std::uint8_t> bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
            bytes.resize(30, 0);
            const auto noise = randomBytes(50000);
            bytes.insert(bytes.end(), noise.begin(), noise.end());
            writeBytes(path, bytes);
        }
        // "missing.wav" matches no branch, so nothing is written for it. A misspelt name in the
        // table would likewise end up as a missing file.
        return path;
    }
};

TEST_P(BadInputTest, FailsWithItsErrorCodeAndNoStream)
{
    const auto path = make(GetParam().name);
    // The same path is tried as narrow text and as UTF-16, and both must fail alike. The error
    // code is read after each call because the next call sets it anew.
    EXPECT_EQ(engine_->StreamCreateFile(false, path.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), GetParam().error);
    const std::u16string wide(path.u16string());
    EXPECT_EQ(engine_->StreamCreateFile(false, wide.c_str(), 0, 0, UNICODE_PATH), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), GetParam().error);
}

// Content with no recognisable start gives ERROR_FORMAT; a file that begins as WAV or MP3, if only
// by its ID3 tag, and then breaks off or turns to nonsense gives ERROR_CORRUPT.
INSTANTIATE_TEST_SUITE_P(Files, BadInputTest,
                         ::testing::Values(BadInput{"missing.wav", ERROR_FILEOPEN},
                                           BadInput{"directory.wav", ERROR_NOTFILE}, BadInput{"empty.wav", ERROR_EMPTY},
                                           BadInput{"header_only.wav", ERROR_CORRUPT},
                                           BadInput{"cut_in_header.wav", ERROR_CORRUPT},
                                           BadInput{"bad_fmt.wav", ERROR_CORRUPT}, BadInput{"random.wav", ERROR_FORMAT},
                                           BadInput{"random.mp3", ERROR_FORMAT}, BadInput{"text.mp3", ERROR_FORMAT},
                                           BadInput{"cut_in_first_frame.mp3", ERROR_CORRUPT},
                                           BadInput{"garbage_after_first_frame.mp3", ERROR_CORRUPT},
                                           BadInput{"id3_then_noise.mp3", ERROR_CORRUPT}),
                         [](const auto& info) {
                             // GoogleTest allows no dots in test names, so "empty.wav" is listed
                             // as "empty_wav".
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(FilesTest, RefusesUnsupportedArguments)
{
    writeWav(dir_ / "good.wav", sine(0.5, 44100, 1, 440.0, 0.5), 44100, 1);
    EXPECT_EQ(engine_->StreamCreateFile(true, (dir_ / "good.wav").c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTAVAIL);
    EXPECT_EQ(engine_->StreamCreateFile(false, (dir_ / "good.wav").c_str(), 100, 0, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_PARAM);
    EXPECT_EQ(engine_->StreamCreateFile(false, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_PARAM);
    // 0xD800 is the first half of a surrogate pair, but 'b' is no second half, so the text is not
    // valid UTF-16 and names no file.
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(engine_->StreamCreateFile(false, loneSurrogate, 0, 0, UNICODE_PATH), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_FILEOPEN);
    const Handle stream = open(dir_ / "good.wav");
    // Half a second of 16-bit mono is 44100 bytes, so this position lies far past the end.
    EXPECT_FALSE(engine_->ChannelSetPosition(stream, 1'000'000, POS_BYTE));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_PARAM);
    // Failure is told by a value with all bits set, since 0 could be taken for the length of an
    // empty stream.
    EXPECT_EQ(engine_->ChannelGetLength(stream, 1), ~std::uint64_t{0});
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_ILLTYPE);
}

TEST_F(FilesTest, OpensPathsThatAreNotAscii)
{
    // The u8 prefix fixes these names as UTF-8, whatever character set the compiler uses for plain
    // literals.
    const std::filesystem::path folder = dir_ / u8"Jingles für Üben – 日本";
    std::filesystem::create_directory(folder);
    writeWav(folder / u8"Tusch ÄÖÜß 🎺.wav", sine(0.5, 44100, 1, 440.0, 0.5), 44100, 1);
    writeMp3(folder / u8"Fanfare é.mp3", sine(0.5, 44100, 1, 440.0, 0.5), 44100, 1, true);
    // The trumpet lies above U+FFFF and so takes a surrogate pair in UTF-16: the valid counterpart
    // to the lone half refused above.
    for (const char8_t* name : {u8"Tusch ÄÖÜß 🎺.wav", u8"Fanfare é.mp3"}) {
        const std::u16string wide = (folder / name).u16string();
        EXPECT_NE(engine_->StreamCreateFile(false, wide.c_str(), 0, 0, UNICODE_PATH), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), OK);
        EXPECT_NE(engine_->StreamCreateFile(false, (folder / name).c_str(), 0, 0, 0), 0u);
    }
    const std::u16string missing = (folder / u8"Fehlt ö.wav").u16string();
    EXPECT_EQ(engine_->StreamCreateFile(false, missing.c_str(), 0, 0, UNICODE_PATH), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_FILEOPEN);
}

// A file held in memory plays on whatever happens to it on disk; one read as it plays ends cleanly where it was cut.
TEST_F(FilesTest, FileCutShortOrRemovedWhilePlayingEndsTheStreamCleanly)
{
    for (const bool held : {true, false}) {
        // -1 makes the engine hold files in memory, 0 makes it read them as they play.
        recreateEngine(held ? -1 : 0);
        for (const bool mp3 : {false, true}) {
            for (const bool remove : {false, true}) {
                SCOPED_TRACE(std::string(held ? "held, " : "streamed, ") + (mp3 ? "mp3" : "wav")
                             + (remove ? " removed" : " truncated"));
                const auto path = dir_ / (mp3 ? "long.mp3" : "long.wav");
                const auto samples = sine(12.0, 44100, 2, 440.0, 0.5);
                mp3 ? writeMp3(path, samples, 44100, 2, true) : writeWav(path, samples, 44100, 2);
                const Handle stream = open(path);
                endCount = 0;
                engine_->ChannelSetSync(stream, SYNC_END, 0, &countEnd, nullptr);
                ASSERT_TRUE(engine_->ChannelPlay(stream, false));
                // The file changes only after a second has been heard, when the stream is well
                // under way.
                advance(44100);
                if (remove) {
                    std::filesystem::remove(path);
                } else {
                    // Half of a 12-second file leaves about six seconds of audio, well over the
                    // one second already played.
                    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) / 2)), 0);
                }
                std::uint32_t played = 44100;
                while (engine_->ChannelIsActive(stream) == ACTIVE_PLAYING && played < 20 * 44100) {
                    advance(4410);
                    played += 4410;
                }
                EXPECT_EQ(endCount, 1);
                // Tells a real end from a loop that merely ran into its cap of 20 seconds.
                EXPECT_EQ(engine_->ChannelIsActive(stream), ACTIVE_STOPPED);
                if (remove || held) {
                    // On Linux a removed file's data lasts until its last descriptor is closed, so
                    // even a streamed file plays its full 12 seconds.
                    EXPECT_GE(played, 12u * 44100) << "an open file stays readable after it is removed";
                } else {
                    // Ten seconds lie between the six that are left and the full twelve, so the
                    // test does not depend on exactly where the cut is noticed.
                    EXPECT_LT(played, 10u * 44100);
                }
                // Freed before the next round writes a new file to the same path.
                EXPECT_TRUE(engine_->StreamFree(stream));
            }
        }
    }
}

// A file held in memory is closed once its stream is made: its medium can be unmounted.
TEST_F(FilesTest, FileHeldInMemoryIsClosedAndOneReadAsItPlaysStaysOpen)
{
    const auto path = dir_ / "jingle.mp3";
    writeMp3(path, sine(3.0, 44100, 2, 440.0, 0.5), 44100, 2, true);
    // Linux lists each open descriptor of the process as a symbolic link to its file, so counting
    // the links that lead to `path` shows how often it is open.
    auto openDescriptors = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // A descriptor may be gone by the time its link is read; the error overload then
            // returns an empty path, which counts as 0, instead of throwing.
            count += std::filesystem::read_symlink(entry.path(), error) == path ? 1 : 0;
        }
        return count;
    };
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "streamed");
        recreateEngine(held ? -1 : 0);
        const Handle stream = open(path);
        // The streamed round also vouches for the held one: if the links never compared equal to
        // `path`, its count would be 0 instead of 1.
        EXPECT_EQ(openDescriptors(), held ? 0 : 1);
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
        // Two of the three seconds are played after the count, so the held stream must sound with
        // its file already closed.
        const auto played = left(advance(2 * 44100));
        EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.4f) << "plays as before";
        EXPECT_TRUE(engine_->StreamFree(stream));
    }
}

} // namespace
} // namespace klangor::audio::test
