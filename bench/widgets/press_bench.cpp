// What a press costs the window's thread: a click on slot 1's play button of the main window (the console starts
// the jingle on the engine, the window draws the slot playing) and one on its stop button, each with the drawing
// it causes, against the same clicks on a bare push button whose handler does nothing (the toolkit's own cost); and
// a page switch and back by the page control, with the nine slots of each page drawn.
// Whatever a press costs beyond that is time in which a second tap waits unseen; the bounce guard goes by the
// taps' own timestamps, but the operator sees the window late by that much. Plays on the system's default output
// (under scripts/test-servers: the null sink), as the program does; QT_QPA_PLATFORM=xcb draws on the X server.
#include "dialogseam.h"
#include "jingleconsole.h"
#include "sound_files.h"
#include "startup.h"
#include "tform1.h"
#include "tform10.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <klangor/audio/engine.h>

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

// The main window on a console whose slot 1 holds a 30-second jingle, shown and drawn; with `pages`, each page's nine
// slots hold it.
struct MainWindowOnConsole
{
    explicit MainWindowOnConsole(int pages = 1)
    {
        DialogSeam::install(&dialogs);
        startUp(console, window, [this](TForm1& main) -> TForm10& {
            if (!errorBox) {
                errorBox = new TForm10(&main);
            }
            return *errorBox;
        });
        const QString wav = dir.filePath(QStringLiteral("jingle.wav"));
        klangor::audio::test::writeWav(wav.toStdString(), klangor::audio::test::sine(30.0, 44100, 2, 440.0, 0.5), 44100,
                                       2);
        for (int page = 1; page <= pages; ++page) {
            if (page > 1) {
                console.showPage(console.addPage(QStringLiteral("Seite %1").arg(page)));
            }
            for (int n = 1; n <= (pages == 1 ? 1 : JingleConsole::slotCount); ++n) {
                console.slot_laden(n, wav);
            }
        }
        console.showPage(1);
        window.show();
        QApplication::processEvents();
    }
    ~MainWindowOnConsole() { DialogSeam::install(nullptr); }

    SilentDialogs dialogs;
    const std::unique_ptr<klangor::audio::Engine> engine = klangor::audio::createEngine();
    JingleConsole console{*engine};
    TForm10* errorBox = nullptr;
    TForm1 window{console};
    QTemporaryDir dir;
};

// Clicks the window's controls named `first` and `second` once per iteration, and counts the worst pair: what a
// second tap may have to wait at most.
void clickPairs(benchmark::State& state, const QWidget& window, const char* first, const char* second)
{
    auto* firstControl = window.findChild<QWidget*>(QString::fromLatin1(first));
    auto* secondControl = window.findChild<QWidget*>(QString::fromLatin1(second));
    quint64 timestamp = 0;
    double longest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        click(firstControl, timestamp);
        click(secondControl, timestamp);
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_ms"] = longest;
}

void BM_PlayAndStopPressOnTheMainWindow(benchmark::State& state)
{
    MainWindowOnConsole main;
    clickPairs(state, main.window, "BitBtn1", "BitBtn8");
    if (main.console.isPlaying(1)) {
        state.SkipWithError("the presses did not reach the console");
    }
}
BENCHMARK(BM_PlayAndStopPressOnTheMainWindow)->Unit(benchmark::kMicrosecond);

// A page switch and back by the page control, each with the window drawing the new page's nine slots, while a jingle
// of page 1 plays on: against the play and stop press above.
void BM_PageSwitchAndBackOnTheMainWindow(benchmark::State& state)
{
    MainWindowOnConsole main(2);
    main.console.pressSlot(1);
    clickPairs(state, main.window, "PageButton2", "PageButton1");
    if (main.console.shownPage() != 1 || !main.console.isPlaying(1)) {
        state.SkipWithError("the switches did not reach the console");
    }
}
BENCHMARK(BM_PageSwitchAndBackOnTheMainWindow)->Unit(benchmark::kMicrosecond);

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
