/*
 * Shows the jingle console in one window and passes the operator's clicks, keys and dropped files
 * on to it. The playing state lives in JingleConsole: the handlers here mostly call one of its
 * methods, and its signals come back to redraw a slot, the page bar, the marquee or the volume
 * panel. The constructor builds the controls first and connects the console last; engineStarted
 * has to follow before the clock and the spectrum run. Slots are numbered from 1, both in m_slots
 * and towards the console.
 */
#include "mainwindow/tform1.h"

#include "console/slottext.h"
#include "mainwindow/operatorkeys.h"
#include "spectrum/spectrumglue.h"
#include "spectrum/spectrumpaintbox.h"
#include "version/version.h"
#include "widgets/controls.h"
#include "widgets/dialogseam.h"
#include "widgets/filedrops.h"
#include "widgets/fonts.h"
#include "widgets/glyphbutton.h"
#include "widgets/glyphs.h"
#include "widgets/tgauge.h"
#include "widgets/trasterlab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>

namespace spectrum = klangor::spectrum;

namespace {

struct Place
{
    int x;
    int y;
};

// Where each slot's controls stand and what they are called. Slots 1-7 form the left column; 8 and 9 stand
// mirrored at the top of the right half.
struct SlotLayout
{
    const char* play;
    Place playAt;
    const char* stop;
    Place stopAt;
    const char* fade;
    Place fadeAt;
    int buttonWidth;
    const char* title;
    Place titleAt;
    int titleHeight;
    const char* gauge;
    Place gaugeAt;
    const char* gaugeBar;
    Place gaugeBarAt;
    const char* total;
    Place totalAt;
    const char* display;
    Place displayAt;
    int displayWidth;
};

// clang-format off
constexpr std::array<SlotLayout, TForm1::slotCount> slotLayouts{{
    {"BitBtn1",  {20, 125},  "BitBtn8",  {20, 125},  "BitBtn15", {93, 127},  55, "Label1",  {161, 133}, 13,
     "Gauge1", {162, 157}, "Shape1",  {160, 158}, "Label8",  {340, 136}, "RasterLab3",  {335, 155}, 57},
    {"BitBtn2",  {19, 186},  "BitBtn9",  {20, 186},  "BitBtn16", {93, 188},  55, "Label2",  {161, 204}, 13,
     "Gauge2", {162, 226}, "Shape3",  {160, 227}, "Label9",  {340, 198}, "RasterLab4",  {335, 217}, 57},
    {"BitBtn3",  {19, 247},  "BitBtn10", {20, 247},  "BitBtn17", {93, 249},  55, "Label3",  {164, 265}, 13,
     "Gauge3", {162, 286}, "Shape4",  {160, 287}, "Label10", {340, 264}, "RasterLab5",  {335, 278}, 57},
    {"BitBtn4",  {20, 308},  "BitBtn11", {20, 308},  "BitBtn18", {93, 310},  55, "Label4",  {164, 322}, 12,
     "Gauge4", {162, 344}, "Shape5",  {160, 345}, "Label11", {340, 323}, "RasterLab6",  {335, 339}, 57},
    {"BitBtn5",  {20, 371},  "BitBtn12", {20, 371},  "BitBtn19", {93, 371},  55, "Label5",  {164, 387}, 13,
     "Gauge5", {162, 406}, "Shape6",  {160, 407}, "Label12", {340, 384}, "RasterLab7",  {335, 400}, 57},
    {"BitBtn6",  {20, 432},  "BitBtn13", {19, 432},  "BitBtn20", {93, 432},  55, "Label6",  {164, 447}, 13,
     "Gauge6", {162, 466}, "Shape7",  {160, 467}, "Label13", {340, 444}, "RasterLab8",  {335, 461}, 57},
    {"BitBtn7",  {20, 493},  "BitBtn14", {20, 493},  "BitBtn21", {93, 493},  55, "Label7",  {164, 506}, 13,
     "Gauge7", {162, 528}, "Shape8",  {160, 529}, "Label14", {340, 506}, "RasterLab9",  {335, 522}, 57},
    {"BitBtn26", {718, 127}, "BitBtn25", {718, 125}, "BitBtn27", {646, 125}, 54, "Label16", {474, 136}, 13,
     "Gauge8", {476, 158}, "Shape9",  {474, 159}, "Label15", {413, 136}, "RasterLab2",  {408, 152}, 58},
    {"BitBtn29", {718, 188}, "BitBtn28", {718, 188}, "BitBtn30", {646, 188}, 54, "Label18", {474, 204}, 13,
     "Gauge9", {476, 226}, "Shape10", {474, 227}, "Label17", {413, 199}, "RasterLab10", {408, 215}, 58},
}};
// clang-format on

constexpr int buttonHeight = 55;
constexpr int titleWidth = 165;
constexpr int labelHeight = 13;
constexpr QSize gaugeSize{165, 16};
constexpr QSize gaugeBarSize{165, 17};
constexpr int displayHeight = 25;
constexpr int oneSecond = 1000;
constexpr int spectrumFrameMs = 50;
// The page control in the free strip between the marquee and the spectrum above and the slots below: right under
// the spectrum's line, which takes no touch, so the gap to the slots' buttons, where a touch meant for a page would
// start a jingle, is as wide as the strip allows.
constexpr QRect pageBarPlace{20, 81, 8 * PageBar::buttonWidth + 7 * PageBar::buttonGap, PageBar::buttonHeight};

const QString versionSuffix = QStringLiteral(KLANGOR_VERSION " ");
const QString countdownAtRest = QStringLiteral("00:00");

QRect at(Place place, QSize size)
{
    return {QPoint(place.x, place.y), size};
}

QFrame* makeShape(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* shape = makeControl<QFrame>(parent, name, geometry);
    shape->setAutoFillBackground(true);
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, clYellow);
    shape->setPalette(palette);
    return shape;
}

// A label that sizes itself to its text, as the total labels do.
void setAutoSizedText(QLabel* label, const QString& text)
{
    label->setText(text);
    // The left edge stays where the layout put it and the width follows the text, so a longer time
    // is not cut off.
    label->resize(label->fontMetrics().horizontalAdvance(text), labelHeight);
}

void setUpCountdownDisplay(TRasterLab* display)
{
    display->setDotSize(1);
    display->setDotSpacing(1);
    display->setColorDotOn(QColor(0, 255, 0));
    display->setColorDotOff(Qt::black);
    display->setColorLabBakG(Qt::black);
    display->setCharBlockMode(TRasterLab::rdbmOn);
    display->setScrollInterval(100);
    display->setScrollIncrement(1);
    display->setScrollLoop(true);
    display->setFrameStyle(TRasterLab::fsNone);
    display->setAutoHeight(true);
    display->setAutoCenter(true);
    display->setScrollMode(TRasterLab::rdsmOff);
}

} // namespace

// Only a reference to the console is kept, so it has to outlive the window. connectConsole must
// come after the build steps, because it hands BitBtn23 over as a receiver and a null pointer
// there would make no connection.
TForm1::TForm1(JingleConsole& console, QWidget* parent)
    : QWidget(parent)
    , m_console(console)
{
    buildWindow();
    buildSlots();
    buildOtherControls();
    connectConsole();
    // Keys reach the window before any of its controls: a focused button would take the keypad's arrows.
    qApp->installEventFilter(this);
    setAcceptDrops(true);
}

// Qt takes a destroyed object out of the application's event filters by itself, so nothing has to
// be undone here.
TForm1::~TForm1() = default;

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Klangor 2"));
    setWindowIcon(glyphIcon(Glyph::WindowIcon));
    setFont(tahomaPx(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, clBackground);
    palette.setColor(QPalette::WindowText, clYellow);
    setPalette(palette);
    setAutoFillBackground(true);
    resize(792, 566);
    move(0, 0);
}

void TForm1::buildSlots()
{
    for (int n = 1; n <= slotCount; ++n) {
        // The layout table counts from 0 and m_slots by slot number: slot 1 takes slotLayouts[0]
        // and m_slots[1].
        const SlotLayout& layout = slotLayouts[std::size_t(n - 1)];
        SlotControls& slot = m_slots[std::size_t(n)];
        const QSize buttonSize(layout.buttonWidth, buttonHeight);

        // Made before the gauge so that it lies beneath it. In slot 1 the bar spans x 160 to 324
        // and the gauge 162 to 326, which leaves two yellow pixels showing at the left as the
        // gauge's edge.
        slot.gaugeBar = makeShape(this, layout.gaugeBar, at(layout.gaugeBarAt, gaugeBarSize));
        slot.gauge = makeControl<TGauge>(this, layout.gauge, at(layout.gaugeAt, gaugeSize));

        slot.title = makeControl<QLabel>(this, layout.title, at(layout.titleAt, {titleWidth, layout.titleHeight}));
        slot.title->setTextFormat(Qt::PlainText); // file names are shown as they are, never as markup
        slot.title->setText(initialTitle(n));
        slot.totalLabel = makeControl<QLabel>(this, layout.total, at(layout.totalAt, {0, labelHeight}));
        setAutoSizedText(slot.totalLabel, countdownAtRest);

        slot.countdownDisplay
            = makeControl<TRasterLab>(this, layout.display, at(layout.displayAt, {layout.displayWidth, displayHeight}));
        setUpCountdownDisplay(slot.countdownDisplay);
        slot.countdownDisplay->setText(countdownAtRest);

        GlyphButton* play = makeGlyphButton<GlyphButton>(this, layout.play, Glyph::Play, at(layout.playAt, buttonSize));
        GlyphButton* stop = makeGlyphButton<GlyphButton>(this, layout.stop, Glyph::Stop, at(layout.stopAt, buttonSize));
        slot.play = play;
        slot.stop = stop;
        // Stop stands on play's place, at most two pixels off, so just one of the two may be
        // visible. A slot starts with play; drawSlot swaps them by the playing state.
        slot.stop->hide();
        slot.fade = makeGlyphButton<GlyphButton>(this, layout.fade, Glyph::Fade, at(layout.fadeAt, buttonSize));

        // The bounce guard judges a click by when it was given, not by when its turn came.
        connect(play, &QPushButton::clicked, &m_console,
                [this, n, play] { m_console.pressPlay(n, play->clickTime()); });
        connect(stop, &QPushButton::clicked, &m_console,
                [this, n, stop] { m_console.pressStop(n, stop->clickTime()); });
        connect(slot.fade, &QPushButton::clicked, &m_console, [this, n] { m_console.fadeClick(n); });
    }
}

void TForm1::buildOtherControls()
{
    RasterLab1 = makeControl<TRasterLab>(this, "RasterLab1", {20, 24, 437, 49});
    RasterLab1->setDotSize(3);
    RasterLab1->setDotSpacing(1);
    RasterLab1->setColorDotOn(QColor(0, 255, 0));
    RasterLab1->setColorDotOff(Qt::black);
    RasterLab1->setColorLabBakG(Qt::black);
    RasterLab1->setCharBlockMode(TRasterLab::rdbmOn);
    RasterLab1->setScrollInterval(100);
    RasterLab1->setScrollIncrement(10);
    RasterLab1->setScrollLoop(true);
    RasterLab1->setFrameStyle(TRasterLab::fsLowered);
    RasterLab1->setAutoHeight(false);
    RasterLab1->setAutoCenter(true);
    RasterLab1->setScrollMode(TRasterLab::rdsmOff);
    RasterLab1->setText(QStringLiteral("Text"));

    // Panel2 is made after the paint box and is larger on all sides, so while it is visible it
    // covers the spectrum in black. Swapping the two creations would leave the spectrum on top.
    SpectrumPaintbox = makeControl<spectrum::SpectrumPaintBox>(this, "SpectrumPaintbox", {482, 25, 281, 49});
    Panel2 = makeControl<QFrame>(this, "Panel2", {480, 23, 289, 53});
    Panel2->setFrameShape(QFrame::NoFrame);
    Panel2->setAutoFillBackground(true);
    QPalette black = Panel2->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel2->setPalette(black);
    Shape2 = makeShape(this, "Shape2", {480, 78, 289, 3});

    Image1 = makeControl<QLabel>(this, "Image1", {474, 272, 231, 193});
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(glyphPixmap(Glyph::Logo, {}, devicePixelRatioF()));

    BitBtn22 = makeGlyphButton<GlyphButton>(this, "BitBtn22", Glyph::Choose, {717, 302, 55, 55});
    connect(BitBtn22, &QPushButton::clicked, this, &TForm1::BitBtn22Click);

    BitBtn23 = makeControl<HoldButton>(this, "BitBtn23", {482, 386, 287, 74});
    BitBtn23->setIcon(glyphIcon(Glyph::Bell));
    BitBtn23->setIconSize(glyphSize32);
    BitBtn23->setText(QStringLiteral("Glocke"));
    // Stays hidden until the console's hornEnabledChanged signal shows it.
    BitBtn23->hide();
    connect(BitBtn23, &HoldButton::holdStarted, this, &TForm1::BitBtn23MouseDown);
    connect(BitBtn23, &HoldButton::holdEnded, this, &TForm1::BitBtn23MouseUp);

    Panel1 = makeControl<SwitchPanel>(this, "Panel1", {482, 480, 287, 71});
    Panel1->setText(m_console.volumeSwitchText());
    Panel1->setColor(clMoneyGreen);
    // Without a palette of its own the panel would take over the window's yellow text, which is
    // hard to read on the green.
    QPalette caption = Panel1->palette();
    caption.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(caption);
    connect(Panel1, &SwitchPanel::clicked, this, &TForm1::Panel1Click);
    connect(Panel1, &SwitchPanel::mouseDown, this, &TForm1::Panel1MouseDown);
    connect(Panel1, &SwitchPanel::mouseUp, this, &TForm1::Panel1MouseUp);

    ListBox1 = makeControl<QListView>(this, "ListBox1", {497, 322, 84, 38});
    ListBox1->setModel(m_console.playlistModel());
    ListBox1->hide();

    m_pageBar = makeControl<PageBar>(this, "PageBar", pageBarPlace);
    m_pageBar->hide();
    connect(m_pageBar, &PageBar::pageChosen, &m_console, &JingleConsole::showPage);

    TmrUhr = new QTimer(this);
    TmrUhr->setObjectName(QStringLiteral("TmrUhr"));
    TmrUhr->setInterval(oneSecond);
    connect(TmrUhr, &QTimer::timeout, this, &TForm1::TmrUhrTimer);
    Timer16 = new QTimer(this);
    Timer16->setObjectName(QStringLiteral("Timer16"));
    Timer16->setInterval(spectrumFrameMs);
    connect(Timer16, &QTimer::timeout, this, &TForm1::Timer16Timer);
}

void TForm1::connectConsole()
{
    connect(&m_console, &JingleConsole::slotChanged, this, &TForm1::drawSlot);
    // drawSlot moves the gauge's progress but not its range, so the range has to be set again
    // whenever a slot is loaded.
    connect(&m_console, &JingleConsole::slotLoaded, this,
            [this](int n) { m_slots[std::size_t(n)].gauge->setMaxValue(m_console.slot(n).total); });
    // The marquee and the spectrum follow the jingle started last, on whatever page.
    connect(&m_console, &JingleConsole::pageSlotStarted, this, [this](int page, int n) {
        // The title is fetched by page as well as slot, since the jingle may have started on a
        // page that is not shown. richten reverses the scrolling and the uncovering of the
        // spectrum.
        RasterLab1->setAutoCenter(false);
        RasterLab1->setText(shownTitle(m_console.slot(page, n).title, n));
        RasterLab1->setScrollMode(TRasterLab::rdsmRight);
        Panel2->hide();
        drawPages();
    });
    // Besides putting the marquee back, a stop has to redraw the page bar, or the page's button
    // would keep its green frame.
    connect(&m_console, &JingleConsole::pageSlotStopped, this, [this] {
        richten();
        drawPages();
    });
    connect(&m_console, &JingleConsole::pagesChanged, this, &TForm1::drawPages);
    connect(&m_console, &JingleConsole::pageShown, this, &TForm1::pageShown);
    connect(&m_console, &JingleConsole::volumeChanged, this, [this](bool quiet) {
        Panel1->setText(m_console.volumeSwitchText());
        Panel1->setColor(quiet ? clRed : clMoneyGreen);
    });
    connect(&m_console, &JingleConsole::hornEnabledChanged, BitBtn23, &QWidget::setVisible);
    connect(&m_console, &JingleConsole::errorReported, this,
            [this](const QString& text) { DialogSeam::instance().showReport(this, text); });
}

// Redraws the whole slot from the console's current state instead of applying a change, so
// repeated or merged signals do no harm. It reads the slot of the shown page.
void TForm1::drawSlot(int n)
{
    const JingleConsole::JingleSlot& state = m_console.slot(n);
    SlotControls& slot = m_slots[std::size_t(n)];
    slot.title->setText(shownTitle(state.title, n));
    setAutoSizedText(slot.totalLabel, timeText(state.shownTotal));
    slot.countdownDisplay->setText(timeText(state.countdown));
    // The console counts down and the gauge fills up: with a total of 180 and 60 remaining the
    // progress is 120. A slot that is not playing shows an empty gauge, whatever its remaining
    // time says.
    slot.gauge->setProgress(state.playing ? state.total - state.remaining : 0);
    slot.play->setEnabled(state.playable);
    slot.play->setVisible(!state.playing);
    slot.stop->setVisible(state.playing);
}

void TForm1::drawPages()
{
    // One snapshot serves both calls below, so the list of pages and the number of the shown one
    // belong together.
    const ConsoleSnapshot shown = m_console.snapshot();
    // With a single page there is nothing to choose, so the bar stays out of sight.
    m_pageBar->setVisible(shown.pages.size() > 1);
    m_pageBar->draw(shown.pages, shown.shownPage);
}

// The slots' own drawing follows (slotChanged for each); what only a load sets is set here.
void TForm1::pageShown()
{
    // The playlist model is fetched anew because the page shown has changed.
    ListBox1->setModel(m_console.playlistModel());
    for (int n = 1; n <= slotCount; ++n) {
        const JingleConsole::JingleSlot& state = m_console.slot(n);
        // An empty slot has no length to scale by, so its gauge goes back to the default range
        // instead of keeping the one from the page shown before.
        m_slots[std::size_t(n)].gauge->setMaxValue(state.path.isEmpty() ? TGauge::defaultMaxValue : state.total);
    }
    drawPages();
}

// To be called once the engine runs. The renderer has to exist before Timer16 starts, since its
// tick passes the pointer on without a check.
void TForm1::engineStarted()
{
    m_spectrum = spectrum::InitSpectrum(SpectrumPaintbox->width(), SpectrumPaintbox->height());
    // The suffix is added to whatever title is there, so a second call would add it twice. It is
    // visible for about a second: the first tick of TmrUhr replaces the whole title with the time.
    setWindowTitle(windowTitle() + versionSuffix);
    RasterLab1->setText(dateText(QDate::currentDate()));
    m_spectrum->setHeight(40);
    m_spectrum->setWidth(4);
    // Started only now: a tick during a start-up message box would run the clock or the spectrum before the
    // renderer is set up.
    TmrUhr->start();
    Timer16->start();
}

// Puts the marquee in its resting state: today's date, centred and not scrolling, with Panel2
// covering the spectrum. The date is read at each call, so after midnight it changes with the next
// stop, not by itself.
void TForm1::richten()
{
    RasterLab1->setAutoCenter(true);
    RasterLab1->setScrollMode(TRasterLab::rdsmOff);
    RasterLab1->setText(dateText(QDate::currentDate()));
    Panel2->show();
}

void TForm1::Panel1Click()
{
    // Caption and colour are not touched here; they follow from the console's volumeChanged
    // signal, so they also fit when the volume is switched from elsewhere.
    m_console.toggleVolume();
}

void TForm1::Panel1MouseDown()
{
    Panel1->setSingleLineBorder(false);
}

void TForm1::Panel1MouseUp()
{
    // SwitchPanel emits mouseUp ahead of clicked, so the frame is back before the volume is
    // switched, and it comes back too when the release is off the panel.
    Panel1->setSingleLineBorder(true);
}

void TForm1::TmrUhrTimer()
{
    setWindowTitle(clockText(QTime::currentTime()));
}

void TForm1::Timer16Timer()
{
    // Runs every 50 ms, about 20 times a second, also while Panel2 covers the box. The channel is
    // asked for on each tick, so the drawing follows a change of jingle without being told.
    spectrum::DrawSpectrum(m_console.engine(), m_console.lied(), m_spectrum.get(), *SpectrumPaintbox);
}

void TForm1::BitBtn22Click()
{
    // Without a settings window the press does nothing. Raising and activating matter when the
    // window is already open but lies behind this one.
    if (m_settingsWindow) {
        m_settingsWindow->show();
        m_settingsWindow->raise();
        m_settingsWindow->activateWindow();
    }
}

void TForm1::BitBtn23MouseDown()
{
    // Press and release have to name the same holder, so that the release ends the hold that this
    // button began.
    m_console.holdHorn(JingleConsole::screenHornHolder);
}

void TForm1::BitBtn23MouseUp()
{
    m_console.releaseHorn(JingleConsole::screenHornHolder);
}

// Installed on the application, so it sees the events of all its objects. The type check must
// stand before the cast, because objects that are not widgets pass here too. Returning true ends
// the delivery; otherwise a key the focused widget ignores goes on to its parent and comes through
// here again.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses come here once per widget they are delivered to; the window's own widgets count, and no other
    // window's (the settings window never reaches a slot by key).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        return keyPressed(static_cast<const QKeyEvent&>(*event));
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::keyPressed(const QKeyEvent& event)
{
    // Combinations with Ctrl, Alt or Meta are left to the widgets and the system, so Alt+F4 does
    // not choose page 4. Shift is not in the list because it selects the fade button.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    // A held Esc counts as pressed again: it fades, then stops everything.
    if (event.key() == Qt::Key_Escape) {
        m_console.escapePressed();
        return true;
    }
    // Slots are asked before pages: with Num Lock off the keypad's 9 reports Page Up but means
    // slot 9.
    const std::optional<SlotKey> slotKey = slotKeyOf(event.nativeScanCode(), event.key(), event.modifiers());
    if (!slotKey) {
        const std::optional<int> page
            = pageKeyOf(event.key(), event.modifiers(), m_console.shownPage(), m_console.pageCount());
        if (page) {
            m_console.showPage(*page);
        }
        // A page key is used up even when it asks for the page already shown, as Page Up does on
        // page 1. Any other key goes on to the focused widget.
        return page.has_value();
    }
    // A held key repeats: it must not toggle its slot on and off.
    if (!event.isAutoRepeat()) {
        if (slotKey->fade) {
            m_console.fadeClick(slotKey->slot);
        } else {
            // The time of the key press itself is passed, as for the mouse clicks, so a delay in
            // the event queue does not distort it.
            m_console.pressSlot(slotKey->slot, event.timestamp());
        }
    }
    // Repeats of a slot key are swallowed as well, or the focused control would receive them.
    return true;
}

// Finds the slot whose controls lie under a point in window coordinates, or 0 when there is none.
// Geometry counts for hidden parts too, so the place of play and stop is hit whichever is visible.
// The point (25, 130) lies in BitBtn1 and gives 1; (400, 300) lies between the columns and gives
// 0.
int TForm1::slotAt(QPoint place) const
{
    for (int n = 1; n <= slotCount; ++n) {
        const SlotControls& row = m_slots[std::size_t(n)];
        const std::array<const QWidget*, 8> parts{
            row.play, row.stop, row.fade, row.title, row.totalLabel, row.countdownDisplay, row.gauge, row.gaugeBar};
        for (const QWidget* part : parts) {
            if (part->geometry().contains(place)) {
                return n;
            }
        }
    }
    return 0;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    takeFileDrags(*event);
}

void TForm1::dropEvent(QDropEvent* event)
{
    // Worked out before the drop is handed over and captured by value. A drop beside the slots is
    // not turned away here but reaches the console as slot 0.
    const int slot = slotAt(event->position().toPoint());
    takeFileDrop(*event, this, [this, slot](const QStringList& paths) { return m_console.drop(slot, paths); });
}

// Closes without asking. The closed signal lets the owner react, and it goes out after the event
// is accepted.
void TForm1::closeEvent(QCloseEvent* event)
{
    event->accept();
    Q_EMIT closed();
}
