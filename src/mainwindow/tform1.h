// The main window: the operator's console with nine jingle slots, the marquee, the spectrum, the volume switch,
// the horn button, the clock and, while the show has more than one page, the page control. A view of the console model:
// its controls call the model and draw what the model announces; the playback state is the model's.
#pragma once

#include "holdbutton.h"
#include "jingleconsole.h"
#include "pagebar.h"
#include "switchpanel.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <memory>

class QFrame;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QListView;
class QPushButton;
class QTimer;
class TGauge;
class TRasterLab;
namespace klangor::spectrum {
class SpectrumPaintBox;
class TSpectrum;
} // namespace klangor::spectrum

// One jingle slot's controls. Row n of the main window's slot table belongs to slot n (row 0 is unused).
struct SlotControls
{
    QPushButton* play = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* fade = nullptr;
    QLabel* title = nullptr;
    QLabel* totalLabel = nullptr;
    TRasterLab* countdownDisplay = nullptr;
    TGauge* gauge = nullptr;
    QFrame* gaugeBar = nullptr; // the yellow bar behind the gauge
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
    static constexpr int slotCount = JingleConsole::slotCount;

    // Builds the window. It is shown only once the console's engine is up and engineStarted() has run.
    explicit TForm1(JingleConsole& console, QWidget* parent = nullptr);
    ~TForm1() override;

    JingleConsole& console() { return m_console; }

    // The engine is up: the caption gets the version, the marquee the date, the spectrum its renderer, and the clock
    // and the spectrum start ticking.
    void engineStarted();

    // The settings window, shown by BitBtn22. Set once by the start-up after the window exists.
    void setSettingsWindow(QWidget* form2) { m_settingsWindow = form2; }

Q_SIGNALS:
    // The window was closed, by any means: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Puts the marquee back to the date and covers the spectrum.
    void richten();
    void Panel1Click();
    void Panel1MouseDown();
    void Panel1MouseUp();
    void TmrUhrTimer();
    void Timer16Timer();
    void BitBtn22Click();
    void BitBtn23MouseDown(); // horn on
    void BitBtn23MouseUp(); // horn off

    void buildWindow();
    void buildSlots();
    void buildOtherControls();
    void connectConsole();
    void drawSlot(int n);
    void drawPages();
    void pageShown();
    bool keyPressed(const QKeyEvent& event);
    int slotAt(QPoint place) const;

    JingleConsole& m_console;
    QWidget* m_settingsWindow = nullptr;

    // The controls, named as the window's design names them; tests find them by these names.
    std::array<SlotControls, slotCount + 1> m_slots;
    TRasterLab* RasterLab1 = nullptr;
    klangor::spectrum::SpectrumPaintBox* SpectrumPaintbox = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Shape2 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* BitBtn22 = nullptr;
    HoldButton* BitBtn23 = nullptr;
    SwitchPanel* Panel1 = nullptr;
    QListView* ListBox1 = nullptr;
    PageBar* m_pageBar = nullptr;
    QTimer* TmrUhr = nullptr;
    QTimer* Timer16 = nullptr;
    std::unique_ptr<klangor::spectrum::TSpectrum> m_spectrum; // from the engine's start on
};
