/*
 * Tests the link between audio engine and spectrum: the renderer is created once, then each draw
 * asks whether the stream plays, fetches its FFT and passes it to the renderer, whose frame ends
 * up in the paint box. Most tests script the engine with a strict mock, which also proves which
 * calls are not made. The last one plays a sine through the real engine on a manual clock. Bar and
 * peak heights live in the renderer and carry over from one draw to the next.
 */
#include "audio/engine/manual_clock.h"
#include "spectrum/spectrum_test_images.h"
#include "spectrum/spectrumglue.h"
#include "spectrum/spectrumpaintbox.h"
#include "support/testsounds.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace klangor::spectrum;
using namespace spectrum_test;
namespace audio = klangor::audio;
using ::testing::_;
using ::testing::Return;

namespace {

// Wrapped in a StrictMock by the fixture, so a call without a matching expectation fails the test
// instead of quietly returning a default value. A test therefore has to announce each engine call
// that drawing makes.
class MockEngine : public audio::Engine
{
public:
    MOCK_METHOD(std::uint32_t, GetVersion, (), (override));
    MOCK_METHOD(bool, Init, (int, std::uint32_t, std::uint32_t, void*, const void*), (override));
    MOCK_METHOD(int, ErrorGetCode, (), (override));
    MOCK_METHOD(bool, DeviceIsWorking, (int), (override));
    MOCK_METHOD(void, SetDeviceNotify, (audio::DeviceProc, void*), (override));
    MOCK_METHOD(audio::Handle, StreamCreateFile, (bool, const void*, std::uint64_t, std::uint64_t, std::uint32_t),
                (override));
    MOCK_METHOD(audio::Handle, StreamCreate, (std::uint32_t, std::uint32_t, std::uint32_t, audio::StreamProc, void*),
                (override));
    MOCK_METHOD(bool, StreamFree, (audio::Handle), (override));
    MOCK_METHOD(audio::Handle, ChannelSetSync, (audio::Handle, std::uint32_t, std::uint64_t, audio::SyncProc, void*),
                (override));
    MOCK_METHOD(std::uint64_t, ChannelGetLength, (audio::Handle, std::uint32_t), (override));
    MOCK_METHOD(double, ChannelBytes2Seconds, (audio::Handle, std::uint64_t), (override));
    MOCK_METHOD(std::uint64_t, ChannelGetPosition, (audio::Handle, std::uint32_t), (override));
    MOCK_METHOD(bool, ChannelSetPosition, (audio::Handle, std::uint64_t, std::uint32_t), (override));
    MOCK_METHOD(bool, ChannelSetAttribute, (audio::Handle, std::uint32_t, float), (override));
    MOCK_METHOD(bool, ChannelGetAttribute, (audio::Handle, std::uint32_t, float*), (override));
    MOCK_METHOD(bool, ChannelSlideAttribute, (audio::Handle, std::uint32_t, float, std::uint32_t), (override));
    MOCK_METHOD(bool, ChannelPlay, (audio::Handle, bool), (override));
    MOCK_METHOD(std::uint64_t, ChannelStart, (audio::Handle, float, float), (override));
    MOCK_METHOD(bool, ChannelStop, (audio::Handle), (override));
    MOCK_METHOD(std::uint32_t, ChannelIsActive, (audio::Handle), (override));
    MOCK_METHOD(std::int32_t, ChannelGetData, (audio::Handle, void*, std::uint32_t), (override));
    MOCK_METHOD(audio::EngineStats, Stats, (), (override));
    MOCK_METHOD(bool, ChannelAnalyzeLoudness, (audio::Handle), (override));
    MOCK_METHOD(bool, ChannelGetLoudness, (audio::Handle, audio::Loudness*), (override));
    MOCK_METHOD(void, SetLoudnessNotify, (audio::LoudnessProc, void*), (override));
    MOCK_METHOD(bool, GetOutputs, (std::vector<audio::OutputInfo>*), (override));
    MOCK_METHOD(void, SetOutputsNotify, (audio::OutputsProc, void*), (override));
    MOCK_METHOD(bool, SetDeviceOutput, (int, const char*), (override));
    MOCK_METHOD(audio::Handle, StreamCreateCopy, (audio::Handle, int), (override));
};

// An arbitrary non-zero handle. The mock looks nothing up; the number only has to match the
// expectations.
constexpr audio::Handle lied = 42;

// Answers an FFT request with `magnitude` in FFT value `index` and 0 elsewhere.
auto fftWith(int index, float magnitude)
{
    // Index and magnitude are captured by value because the mock runs the lambda long after this
    // function has returned.
    return [index, magnitude](audio::Handle, void* buffer, std::uint32_t) {
        float* values = static_cast<float*>(buffer);
        // The caller's buffer must hold 512 floats. All are written, so nothing left in it from
        // before can reach the picture.
        std::fill(values, values + 512, 0.0f);
        values[index] = magnitude;
        // The size of the answer in bytes: 512 values of 4 bytes each.
        return std::int32_t{2048};
    };
}

// The renderer as the main window leaves it after its creation.
class DrawSpectrumTest : public ::testing::Test
{
protected:
    DrawSpectrumTest()
    {
        box.resize(FrameWidth, FrameHeight);
        // The renderer already exists here, as members are initialised before the constructor's
        // body runs.
        Spectrum->setHeight(40);
        Spectrum->setWidth(4);
    }

    // Owned by the fixture; DrawSpectrum gets only the raw pointer, so a test can reset this to
    // draw without a renderer.
    std::unique_ptr<TSpectrum> Spectrum = InitSpectrum(FrameWidth, FrameHeight);
    ::testing::StrictMock<MockEngine> engine;
    SpectrumPaintBox box;
};

} // namespace

TEST(InitSpectrum, MakesTheOneRendererDrawBarsInTheCaptionColourWithYellowPeaksOnBlack)
{
    const auto made = InitSpectrum(281, 49);
    ASSERT_NE(made, nullptr);
    const TSpectrum& spectrum = *made;
    EXPECT_EQ(spectrum.frame().size(), QSize(281, 49));
    EXPECT_EQ(spectrum.BackColor(), 0x00000000u);
    EXPECT_EQ(spectrum.Pen(), 0xFF000002u);
    // The lowest byte is red and the next one green, so both at full strength give yellow.
    EXPECT_EQ(spectrum.Peak(), 0x0000FFFFu);
    EXPECT_EQ(spectrum.Height(), 100); // the main window sets 40 and 4 itself
    EXPECT_EQ(spectrum.Width(), 1);
    EXPECT_EQ(spectrum.Res(), 1);
    EXPECT_TRUE(spectrum.FrameClear());
    EXPECT_TRUE(spectrum.DrawPeak());
}

TEST_F(DrawSpectrumTest, DrawsThePlayingStreamsFftTwoRowsUpIntoTheBox)
{
    EXPECT_CALL(engine, ChannelIsActive(lied)).WillOnce(Return(audio::ACTIVE_PLAYING));
    // Value 23 belongs to column 23 - 5 = 18, and 0.5 × 500 = 250 is clamped to the full 40
    // pixels.
    EXPECT_CALL(engine, ChannelGetData(lied, _, audio::DATA_FFT1024)).WillOnce(fftWith(23, 0.5f));
    DrawSpectrum(engine, lied, Spectrum.get(), box);
    QImage expected = dashedFrame();
    drawColumn(expected, 18, 40, 40);
    EXPECT_TRUE(sameImage(box.shownImage().convertToFormat(QImage::Format_RGB32), expected));
}

TEST_F(DrawSpectrumTest, DrawsNothingAndFreezesTheHeightsUnlessTheStreamPlays)
{
    EXPECT_CALL(engine, ChannelIsActive(lied)).WillOnce(Return(audio::ACTIVE_PLAYING));
    EXPECT_CALL(engine, ChannelGetData(lied, _, audio::DATA_FFT1024)).WillOnce(fftWith(23, 0.5f));
    DrawSpectrum(engine, lied, Spectrum.get(), box);
    // A deep copy, so that later drawing into the box cannot change the picture it is compared
    // with.
    const QImage shown = box.shownImage().copy();

    for (const std::uint32_t state : {audio::ACTIVE_STOPPED, audio::ACTIVE_STALLED, audio::ACTIVE_PAUSED}) {
        // Only the state query is expected. The FFT expectation above is used up by its single
        // call, so fetching data for a halted stream would fail the test. gMock tries the newest
        // expectation first, which lets each turn add its own answer for the same handle.
        EXPECT_CALL(engine, ChannelIsActive(lied)).WillOnce(Return(state));
        DrawSpectrum(engine, lied, Spectrum.get(), box);
        EXPECT_TRUE(sameImage(box.shownImage(), shown)) << state;
        EXPECT_EQ(Spectrum->FFTFallOff[18], 40) << state;
        EXPECT_EQ(Spectrum->FFTPeacks[18], 40) << state;
    }

    // Playing again, the bar goes on falling from where it stood.
    EXPECT_CALL(engine, ChannelIsActive(lied)).WillOnce(Return(audio::ACTIVE_PLAYING));
    EXPECT_CALL(engine, ChannelGetData(lied, _, audio::DATA_FFT1024)).WillOnce(fftWith(23, 0.0f));
    DrawSpectrum(engine, lied, Spectrum.get(), box);
    // One frame's fall from 40 and 40. Had the three halted calls moved the heights as well, the
    // bar would stand at 28 and the peak at 36.
    EXPECT_EQ(Spectrum->FFTFallOff[18], 37);
    EXPECT_EQ(Spectrum->FFTPeacks[18], 39);
}

TEST_F(DrawSpectrumTest, DrawsNothingBeforeAnyJingleStarted)
{
    // Handle 0 is still put to the engine, which reports it as stopped; the box then never
    // receives an image.
    EXPECT_CALL(engine, ChannelIsActive(0u)).WillOnce(Return(audio::ACTIVE_STOPPED));
    DrawSpectrum(engine, 0, Spectrum.get(), box);
    EXPECT_TRUE(box.shownImage().isNull());
}

TEST_F(DrawSpectrumTest, DrawsNothingWithoutARenderer)
{
    // Leaves a null pointer to pass on. No expectation is set, so the pointer has to be checked
    // before the engine is asked even for the stream's state.
    Spectrum.reset();
    DrawSpectrum(engine, lied, Spectrum.get(), box); // the strict mock fails on any engine call
    EXPECT_TRUE(box.shownImage().isNull());
}

TEST_F(DrawSpectrumTest, AFailedFftRequestDrawsAnEmptyFrame)
{
    EXPECT_CALL(engine, ChannelIsActive(lied)).WillOnce(Return(audio::ACTIVE_PLAYING));
    EXPECT_CALL(engine, ChannelGetData(lied, _, audio::DATA_FFT1024))
        .WillOnce([](audio::Handle, void* buffer, std::uint32_t) {
            // Values 5 to 99 would raise columns 0 to 94 to full height if the buffer were used
            // despite the error.
            std::fill_n(static_cast<float*>(buffer), 100, 1.0f); // half written before it failed
            return std::int32_t{-1};
        });
    DrawSpectrum(engine, lied, Spectrum.get(), box);
    // Unlike a halted stream, a failed request still draws, with silence for data: only the peak
    // lines on the base row appear.
    EXPECT_TRUE(sameImage(box.shownImage().convertToFormat(QImage::Format_RGB32), dashedFrame()));
}

TEST(DrawSpectrumRealEngine, APlaying1kHzSineLightsTheColumnOfItsBin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sine.wav");
    testsupport::writeSineWav(path, 2.0, 44100, 1, 1000.0, 0.25);

    const auto clock = std::make_shared<audio::ManualClock>();
    audio::EngineOptions options;
    // The engine shares this clock with the test, which keeps its own pointer to move time on.
    options.manualClock = clock;
    const std::unique_ptr<audio::Engine> engine = audio::createEngine(options);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
    // The temporary byte array lives until the end of this statement, so the path pointer is valid
    // only during the call.
    const audio::Handle stream = engine->StreamCreateFile(false, path.toUtf8().constData(), 0, 0, 0);
    ASSERT_NE(stream, 0u) << engine->ErrorGetCode();
    ASSERT_TRUE(engine->ChannelPlay(stream, false));
    // The stream has to have played something before its FFT is taken, so the clock moves on
    // between starting and drawing.
    ASSERT_TRUE(clock->Advance(4410));

    SpectrumPaintBox box;
    box.resize(FrameWidth, FrameHeight);
    const auto Spectrum = InitSpectrum(FrameWidth, FrameHeight);
    Spectrum->setHeight(40);
    Spectrum->setWidth(4);
    DrawSpectrum(*engine, stream, Spectrum.get(), box);

    // 1000 Hz lies in bin 1000 × 1024 / 44100 ≈ 23.2, shown by column 23 − 5 = 18.
    EXPECT_EQ(Spectrum->FFTFallOff[18], 40);
    const QImage shown = box.shownImage().convertToFormat(QImage::Format_RGB32);
    // A bar of 40 on base row 47 covers rows 7 to 46. Column 18 begins at x 5 × 18 = 90, and 93 is
    // the last of its four pixels.
    for (int y = 7; y <= 46; ++y) {
        EXPECT_EQ(shown.pixel(90, y), caption) << y;
        EXPECT_EQ(shown.pixel(93, y), caption) << y;
    }
    for (int column = 0; column < ColumnCount; ++column) {
        // The tone falls between two bins and spreads into neighbouring columns, so those up to
        // five away are left unchecked. Farther out a height of 0 means a magnitude below 1/500 =
        // 0.002.
        if (std::abs(column - 18) >= 6) {
            EXPECT_EQ(Spectrum->FFTFallOff[column], 0) << column;
        }
    }

    // Once stopped, the stream's last frame stays.
    ASSERT_TRUE(engine->ChannelStop(stream));
    // Taken after the stop and before the next draw, so any change comes from that draw alone.
    const QImage before = box.shownImage().copy();
    DrawSpectrum(*engine, stream, Spectrum.get(), box);
    EXPECT_TRUE(sameImage(box.shownImage(), before));
}
