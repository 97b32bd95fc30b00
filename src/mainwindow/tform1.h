// The main window: the operator's console with nine jingle slots, the marquee, the spectrum, the volume switch,
// the horn button and the clock. It holds the program's playback state; the settings window reads and writes it.
#pragma once

#include "holdbutton.h"
#include "horn.h"
#include "playliststore.h"
#include "switchpanel.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <klangor/audio/engine.h>

class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QTimer;
class TForm10;
class TGauge;
class TRasterLab;
namespace klangor::spectrum {
class SpectrumPaintBox;
}

// One jingle slot: its controls and its two counters. Row n of TForm1::slots belongs to slot n (row 0 is unused).
struct JingleSlot
{
    QPushButton* play = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* fade = nullptr;
    QLabel* title = nullptr;
    QLabel* totalLabel = nullptr;
    TRasterLab* countdownDisplay = nullptr;
    TGauge* gauge = nullptr;
    QFrame* gaugeBar = nullptr; // the yellow bar behind the gauge
    QTimer* countdownTimer = nullptr;
    QTimer* fadeTimer = nullptr;
    std::int32_t total = 0; // length of the slot's file in whole seconds (t1 … t9)
    std::int32_t remaining = 0; // countdown in seconds, may go below zero (t11 … t19)
};

// The colours the window uses by their toolkit names.
inline const QColor clMoneyGreen{192, 220, 192};
inline const QColor clRed{255, 0, 0};
inline const QColor clYellow{255, 255, 0};
// The desktop colour behind the console. Linux has no desktop system colour, so it is fixed to black, the default
// desktop colour of the Windows versions the console was laid out on; the yellow labels need a dark ground.
inline const QColor clBackground{0, 0, 0};

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int slotCount = 9;

    // Brings up the error box (the quit confirmation) when start-up has to show a failure; creates it on first
    // use with the main window under construction, so the program later uses the same instance as Form10.
    using ErrorBoxProvider = std::function<TForm10&(TForm1& mainWindow)>;

    // Builds the window and runs FormCreate. After a fatal audio start-up failure startupFailed() is true, nothing
    // after the engine start-up has run, and the window must not be shown: the program then ends with status 0.
    TForm1(klangor::audio::Engine& engine, ErrorBoxProvider errorBox, QWidget* parent = nullptr);
    ~TForm1() override;

    bool startupFailed() const { return m_startupFailed; }
    klangor::audio::Engine& engine() { return m_engine; }

    // How a file reaches a slot. A file choice also writes the path into the slot's store line, sets the
    // countdown display and disables the play button when the file cannot be opened; a playlist load does none
    // of these three.
    enum class LoadFrom { FileChoice, Playlist };
    // Loads the file at `path` into slot n (1..9). The outcome shows in strs[n] (0 after a failure). A stream the
    // slot held before is stopped through the slot's stop routine if the slot plays, then freed.
    void slot_laden(int n, const QString& path, LoadFrom from = LoadFrom::FileChoice);
    // Lets go of slot n's stream: runs the slot's stop routine if the slot plays, frees the stream and sets
    // strs[n] to 0. Anything that empties a slot goes through here, so no jingle plays on out of its slot's reach.
    void releaseStream(int n);

    // Slot n's buttons and timers (the nine named handlers of each family all come here).
    void playClick(int n);
    void stopClick(int n); // also slot n's stop routine
    void countdownTick(int n);
    void fadeClick(int n);
    void fadeTick(int n);
    // The end of the stream `channel` (UI thread; EndFileProc1 hands it here). Acts on the slot that owns the
    // stream, if that slot still plays it; a stream that belongs to no slot any more changes nothing.
    void streamEnded(klangor::audio::Handle channel);

    // The output device stopped working (`working` false) or works again (UI thread; OutputDeviceProc hands it
    // here). A loss is reported once, and every playing slot goes back to ready through its stop routine; presses
    // then fail through the slots' error path until the output is back.
    void outputChanged(bool working);

    // True while slot n is in its playing state (stop button in place of the play button, countdown running).
    bool isPlaying(int n) const;

    // Puts the marquee back to the date and covers the spectrum.
    void richten();
    // Reports a failed engine call: msg, a line break and the engine's current error code.
    void Error(const QString& msg);

    void Panel1Click();
    void Panel1MouseDown();
    void Panel1MouseUp();
    void TmrUhrTimer();
    void Timer16Timer();
    void BitBtn22Click();
    void BitBtn23MouseDown(); // horn on
    void BitBtn23MouseUp(); // horn off

    // The settings window, shown by BitBtn22. Set once by the start-up after the window exists.
    void setSettingsWindow(QWidget* form2) { m_settingsWindow = form2; }

    // The program's folder, ending in a separator: where the default jingles lie in a build folder.
    static QString programFolder();

    // Program state, read and written by the settings window.
    std::array<std::uint32_t, 2> outdev{};
    klangor::audio::Handle lied = 0;
    std::array<klangor::audio::Handle, 129> strs{}; // element n (1..9) is slot n's stream
    HornState horn;
    std::array<JingleSlot, slotCount + 1> slots;
    PlaylistStore playlist; // shown (hidden) in ListBox1

    // Controls outside the slots (named as the window's design names them).
    TRasterLab* RasterLab1 = nullptr;
    klangor::spectrum::SpectrumPaintBox* SpectrumPaintbox = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Shape2 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* BitBtn22 = nullptr;
    HoldButton* BitBtn23 = nullptr;
    SwitchPanel* Panel1 = nullptr;
    QListView* ListBox1 = nullptr;
    QTimer* TmrUhr = nullptr;
    QTimer* Timer16 = nullptr;

Q_SIGNALS:
    // The window was closed, by any means: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void buildSlots();
    void buildOtherControls();
    void FormCreate();
    void sound1_laden();
    void sound2_laden();
    void sound3_laden();
    void showStartupError(const QString& text);
    void restoreErrorBoxQuestion();

    klangor::audio::Engine& m_engine;
    ErrorBoxProvider m_errorBox;
    QWidget* m_settingsWindow = nullptr;
    bool m_startupFailed = false;
};

// The end notification registered on every slot's stream; `user` is the TForm1. Runs on the engine's dispatcher
// thread: it only queues the work for the UI thread and returns.
void EndFileProc1(klangor::audio::Handle handle, klangor::audio::Handle channel, std::uint32_t data, void* user);
// The output device notification, registered by the main window; `user` is the TForm1. Queues like EndFileProc1.
void OutputDeviceProc(int device, bool working, void* user);

// The report of a lost output.
inline const QString outputLostText
    = QStringLiteral("Die Tonausgabe ist ausgefallen: der Soundserver antwortet nicht mehr.\r\n"
                     "Sobald er wieder da ist, spielen die Jingles wieder.");
