// The main window: the operator's console with nine jingle slots, the marquee, the spectrum, the volume switch,
// the horn button and the clock. It holds the program's playback state; the settings window reads and writes it.
#pragma once

#include "horn.h"
#include "playliststore.h"

#include <klangor/audio/engine.h>

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QTimer;
class TForm10;
class TGauge;
class TRasterLab;
class TSpectrum;
class SpectrumPaintBox;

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
    QTimer* countdownTimer = nullptr;
    QTimer* fadeTimer = nullptr;
    std::int32_t total = 0;     // length of the slot's file in whole seconds (t1 … t9)
    std::int32_t remaining = 0; // countdown in seconds, may go below zero (t11 … t19)
};

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int slotCount = 9;

    // Shows the error box (the quit confirmation) during start-up; it is created on demand.
    using ErrorBoxProvider = std::function<TForm10&()>;

    // Runs FormCreate. After a fatal audio start-up failure startupFailed() is true and the window must not be
    // shown; the program then ends with status 0.
    TForm1(klangor::audio::Engine& engine, ErrorBoxProvider errorBox, QWidget* parent = nullptr);
    ~TForm1() override;

    bool startupFailed() const { return m_startupFailed; }
    klangor::audio::Engine& engine() { return m_engine; }

    // How a file reaches a slot. A file choice also writes the path into the slot's store line, sets the
    // countdown display and disables the play button when the file cannot be opened; a playlist load does none
    // of these three.
    enum class LoadFrom { FileChoice, Playlist };
    // Loads the file at `path` into slot n (1..9). The outcome shows in strs[n] (0 after a failure).
    void slot_laden(int n, const QString& path, LoadFrom from = LoadFrom::FileChoice);

    // Slot n's buttons and timers (the nine named handlers of each family all come here).
    void playClick(int n);
    void stopClick(int n); // also slot n's stop routine
    void countdownTick(int n);
    void fadeClick(int n);
    void fadeTick(int n);

    // Puts the marquee back to the date and covers the spectrum.
    void richten();
    // Reports a failed engine call: msg, a line break and the engine's current error code.
    void Error(const QString& msg);

    void Panel1Click();
    void TmrUhrTimer();
    void Timer16Timer();
    void BitBtn22Click();
    void BitBtn23MouseDown(); // horn on
    void BitBtn23MouseUp();   // horn off

    // The settings window, shown by BitBtn22. Set once by the start-up after the window exists.
    void setSettingsWindow(QWidget* form2) { m_settingsWindow = form2; }

    // Program state, read and written by the settings window.
    std::array<std::uint32_t, 2> outdev{};
    klangor::audio::Handle lied = 0;
    std::array<klangor::audio::Handle, 129> strs{}; // element n (1..9) is slot n's stream
    HornState horn;
    std::array<JingleSlot, slotCount + 1> slots;
    PlaylistStore playlist; // shown (hidden) in ListBox1

    // Controls outside the slots (named as the window's design names them).
    TRasterLab* RasterLab1 = nullptr;
    SpectrumPaintBox* SpectrumPaintbox = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Shape2 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* BitBtn22 = nullptr;
    QPushButton* BitBtn23 = nullptr;
    QLabel* Panel1 = nullptr;
    QListView* ListBox1 = nullptr;
    QTimer* TmrUhr = nullptr;
    QTimer* Timer16 = nullptr;

private:
    klangor::audio::Engine& m_engine;
    ErrorBoxProvider m_errorBox;
    QWidget* m_settingsWindow = nullptr;
    bool m_startupFailed = false;
};
