// What a press costs the window's thread: a click on slot 1's play button of the main window (the console starts
// the jingle on the engine, the window draws the slot playing) and one on its stop button, each with the drawing
// it causes, against the same clicks on a bare push button whose handler does nothing (the toolkit's own cost).
// Whatever a press costs beyond that is time in which a second tap waits unseen; the bounce guard goes by the
// taps' own timestamps, but the operator sees the window late by that much. Plays on the system's default output
// (under scripts/test-servers: the null sink), as the program does; QT_QPA_PLATFORM=xcb draws on the X server.
#include "app/startup.h"
#include "audio/engine/engine.h"
#include "console/jingleconsole.h"
#include "dialogs/tform10.h"
#include "mainwindow/tform1.h"
#include "support/sounds/sound_files.h"
#include "widgets/dialogseam.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// Reports and dialogs answered by nobody: the bench's folder holds no default jingles.
class SilentDialogs : public DialogSeam
{
public:
    void showMessage(QWidget*, const QString&) override { }
    void showReport(QWidget*, const QString&) override { }
    void runModal(QWidget&) override { }
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

// A click as the window system delivers it, and the drawing it causes.
void click(QWidget* button, quint64& timestamp)
{
    timestamp += 1000; // a second apart: no press is a bounce
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF centre = QRectF(button->rect()).center();
        QMouseEvent event(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(button, &event);
    }
    QApplication::processEvents();
}

void BM_PlayAndStopPressOnTheMainWindow(benchmark::State& state)
{
    SilentDialogs dialogs;
    DialogSeam::install(&dialogs);
    const std::unique_ptr<klangor::audio::Engine> engine = klangor::audio::createEngine();
    JingleConsole console(*engine);
    TForm10* errorBox = nullptr;
    TForm1 window(console);
    startUp(console, window, [&errorBox](TForm1& main) -> TForm10& {
        if (!errorBox) {
            errorBox = new TForm10(&main);
        }
        return *errorBox;
    });
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("jingle.wav"));
    klangor::audio::test::writeWav(wav.toStdString(), klangor::audio::test::sine(30.0, 44100, 2, 440.0, 0.5), 44100, 2);
    console.slot_laden(1, wav);
    window.show();
    QApplication::processEvents();
    auto* play = window.findChild<QWidget*>(QStringLiteral("BitBtn1"));
    auto* stop = window.findChild<QWidget*>(QStringLiteral("BitBtn8"));
    quint64 timestamp = 0;
    double longest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        click(play, timestamp);
        click(stop, timestamp);
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The worst pair: what a second tap may have to wait at most.
    state.counters["longest_ms"] = longest;
    if (console.isPlaying(1)) {
        state.SkipWithError("the presses did not reach the console");
    }
    DialogSeam::install(nullptr);
}
BENCHMARK(BM_PlayAndStopPressOnTheMainWindow)->Unit(benchmark::kMicrosecond);

void BM_ReferenceTwoClicksOnABareButton(benchmark::State& state)
{
    QWidget window;
    window.resize(792, 566);
    auto* button = new QPushButton(QStringLiteral("Play"), &window);
    button->setGeometry(20, 125, 55, 55);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    QApplication::processEvents();
    quint64 timestamp = 0;
    for (auto _ : state) {
        click(button, timestamp);
        click(button, timestamp);
    }
    benchmark::DoNotOptimize(clicks);
}
BENCHMARK(BM_ReferenceTwoClicksOnABareButton)->Unit(benchmark::kMicrosecond);

} // namespace
