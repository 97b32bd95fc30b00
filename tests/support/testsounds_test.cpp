/*
 * Checks the sound writers by reading their files back with other means than the writers' own:
 * libsndfile for the WAV, libmpg123 for the MP3. The MP3 test writes the same sine with and
 * without the Info frame, and compares the first bytes and the decoded lengths.
 */
#include "support/testsounds.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <mpg123.h>
#include <sndfile.h>

namespace {

TEST(TestSounds, WavHasTheAskedFormatLengthAndLevel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sine.wav"));
    testsupport::writeSineWav(path, 0.5, 48000, 2, 1000.0, 0.5);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    // 0.5 s at 48000 Hz is 24000 frames; a frame holds one sample per channel.
    EXPECT_EQ(info.frames, 24000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0;
    for (float s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_NEAR(peak, 0.5F, 0.01F);
}

// Decoded length in samples per channel, as a gapless decoder sees it after a full scan.
off_t mp3Length(const QString& path)
{
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // Stays -1 when the file cannot be opened, which fails the caller's comparisons.
    off_t length = -1;
    if (mpg123_open(handle, path.toLocal8Bit().constData()) == MPG123_OK) {
        mpg123_scan(handle);
        length = mpg123_length(handle);
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return length;
}

TEST(TestSounds, Mp3WithInfoFrameDecodesToTheExactLength)
{
    QTemporaryDir dir;
    const QString with = dir.filePath(QStringLiteral("with.mp3"));
    const QString without = dir.filePath(QStringLiteral("without.mp3"));
    testsupport::writeSineMp3(with, 2.0, true);
    testsupport::writeSineMp3(without, 2.0, false);

    QFile file(with);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In a mono MPEG-1 frame the tag follows 4 bytes of header and 17 of side information, well
    // within the 64 read.
    EXPECT_TRUE(file.read(64).contains("Info"));
    QFile plain(without);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray head = plain.read(64);
    EXPECT_FALSE(head.contains("Info") || head.contains("Xing"));

    EXPECT_EQ(mp3Length(with), 88200);
    // Without the frame's delay and padding the decoder keeps whole frames of 1152 samples.
    const off_t raw = mp3Length(without);
    // 2 s at 44100 Hz are 88200 samples, or 76.6 frames: the 77 frames needed to hold them already
    // make 88704.
    EXPECT_EQ(raw % 1152, 0);
    EXPECT_GT(raw, 88200);
}

} // namespace
