/*
 * Builds the settings window from fixed coordinates and connects its controls to the console and
 * to the windows it opens. The constructor makes the four group boxes first, because the build
 * methods use them as parents, and runs FormCreate last, because that fills the finished rows and
 * connects the console's signals. A press calls an operation of the console, and the titles, the
 * box caption and the horn buttons are redrawn when the console's signals come back. The file
 * dialogs here and those of the pages window share m_dialogFolder, so a choice in one moves the
 * starting folder of the others.
 */
#include "settings/tform2.h"

#include "console/jingleconsole.h"
#include "console/programfolder.h"
#include "console/slottext.h"
#include "dialogs/windowplacement.h"
#include "settings/bottomglyphbutton.h"
#include "settings/pageswindow.h"
#include "widgets/controls.h"
#include "widgets/dialogseam.h"
#include "widgets/filedrops.h"
#include "widgets/fonts.h"
#include "widgets/framedgroupbox.h"
#include "widgets/glyphs.h"
#include "widgets/holdbutton.h"
#include "widgets/workingwindow.h"

#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

namespace {

const QString soundFileFilter = QStringLiteral("Sound-Dateien (wav, mp3) (*.wav *.mp3)");

constexpr QSize buttonSize(55, 55);
constexpr QSize glyphSize48(48, 48);

// The slot rows of " Musik einstellen ": names and places inside the group box.
struct SlotRowDesign
{
    const char* numberName;
    int numberY;
    const char* chooseName;
    int chooseY;
    const char* titleName;
    int titleY;
    int titleWidth;
};
// Entry n - 1 describes slot n. The last three titles are narrower because the playlist buttons
// stand beside them at x = 303: 104 + 193 = 297 ends before them, while 104 + 233 = 337 would run
// into them.
constexpr SlotRowDesign slotRowDesign[JingleConsole::slotCount] = {
    {"Label14", 40, "BitBtn1", 16, "Label1", 58, 233},      {"Label13", 110, "BitBtn2", 74, "Label2", 116, 233},
    {"Label15", 168, "BitBtn3", 132, "Label3", 174, 233},   {"Label12", 226, "BitBtn4", 190, "Label4", 232, 233},
    {"Label17", 284, "BitBtn5", 248, "Label5", 290, 233},   {"Label18", 343, "BitBtn6", 307, "Label6", 349, 233},
    {"Label16", 404, "BitBtn7", 367, "Label7", 409, 193},   {"Label23", 463, "BitBtn23", 426, "Label24", 468, 193},
    {"Label25", 522, "BitBtn24", 485, "Label26", 527, 193},
};
constexpr int numberX = 8;
constexpr int chooseX = 24;
constexpr int titleX = 104;

QGroupBox* makeGroupBox(QWidget* parent, const char* name, const QString& title, const QRect& geometry)
{
    auto* box = new FramedGroupBox(title, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// A label as large as its text, at `at`.
QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    auto* label = makeLabel(parent, name, text);
    label->move(at);
    label->adjustSize();
    return label;
}

// A caption centred beneath its button.
QLabel* makeCaption(QWidget* parent, const char* name, const QString& text, const QPushButton* button)
{
    // placeLabel has already fitted the label to its text, so its width is known here. For a
    // button at x = 43 that is 55 wide the centre is 70, and a caption 100 wide starts at 70 - 50
    // + 1 = 21. QRect::bottom() is the last row inside the button, so + 6 leaves five free rows
    // between them.
    auto* label = placeLabel(parent, name, text, {});
    label->move(button->geometry().center().x() - label->width() / 2 + 1, button->geometry().bottom() + 6);
    return label;
}

// The sliders' thumbs are longer than the platform's, easier to hit with a finger.
class TrackBarStyle : public QProxyStyle
{
public:
    static constexpr int thumbLength = 30;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only the thumb's length is changed; every other metric comes from the underlying style.
        return metric == PM_SliderLength ? thumbLength : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QSlider* makeTrackBar(QWidget* parent, const char* name, const QRect& geometry, int minimum, int maximum, int position)
{
    auto* slider = new QSlider(Qt::Vertical, parent);
    // Owned by the parent and made after the slider, so it outlives the slider that uses it.
    auto* style = new TrackBarStyle;
    // QWidget::setStyle does not take ownership, so without a parent the style would never be
    // deleted.
    style->setParent(parent);
    slider->setStyle(style);
    slider->setObjectName(name);
    slider->setGeometry(geometry);
    // Minimum at the top, and the arrow keys and the wheel move the thumb the way they point.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    // The range has to be set before the value, because setValue clamps to the range in force at
    // that moment.
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setValue(position);
    return slider;
}

} // namespace

TForm2::TForm2(JingleConsole& console, QWidget* mainWindow, QWidget* parent)
    : QWidget(parent)
    , m_console(console)
    , m_mainWindow(mainWindow)
    , m_dialogFolder(programFolder())
{
    setUpWorkingWindow(*this, QStringLiteral("Form2"), QStringLiteral("Klangor Einstellungen"));
    move(0, 0);
    setAcceptDrops(true);

    GroupBox2 = makeGroupBox(this, "GroupBox2", " Musik einstellen ", {8, 8, 377, 550});
    GroupBox1 = makeGroupBox(this, "GroupBox1", " Beenden ", {400, 8, 376, 148});
    GroupBox4 = makeGroupBox(this, "GroupBox4", " Info ", {398, 166, 377, 84});
    GroupBox3 = makeGroupBox(this, "GroupBox3", " Signalglocke / Hupe ", {399, 261, 376, 297});

    buildSlotRows();
    buildButtons();
    buildHornGroup();
    FormCreate();
}

// Defined here and not in the header, because the unique_ptr needs the complete PagesWindow type
// to delete it. The pages window has no parent and is destroyed by that pointer; m_dialogFolder is
// declared earlier, so it outlives the window that refers to it.
TForm2::~TForm2() = default;

void TForm2::buildSlotRows()
{
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        const SlotRowDesign& design = slotRowDesign[n - 1];
        // rows is indexed by the slot number itself, the design table by n - 1.
        SlotRow& row = rows[n];

        row.number = placeLabel(GroupBox2, design.numberName, QString::number(n), {numberX, design.numberY});
        row.number->setFont(tahomaPx(16, true));
        // placeLabel fitted the label to the default font; the larger bold one needs a new fit or
        // the digit could be cut.
        row.number->adjustSize();

        row.choose = makeGlyphButton<BottomGlyphButton>(GroupBox2, design.chooseName, Glyph::Choose,
                                                        {{chooseX, design.chooseY}, buttonSize});
        // n is captured by value, so each button keeps its own slot number after the loop has
        // ended.
        connect(row.choose, &QPushButton::clicked, this, [this, n] { chooseFileClick(n); });

        row.title = makeLabel(GroupBox2, design.titleName, QStringLiteral("..."));
        // A fixed width: a long name is cut at the edge rather than pushing into the buttons.
        row.title->setGeometry(titleX, design.titleY, design.titleWidth, row.title->fontMetrics().height());
    }
}

void TForm2::buildButtons()
{
    BitBtn8 = makeGlyphButton<BottomGlyphButton>(GroupBox2, "BitBtn8", Glyph::PlaylistLoad, {{303, 407}, buttonSize},
                                                 glyphSize48);
    BitBtn9 = makeGlyphButton<BottomGlyphButton>(GroupBox2, "BitBtn9", Glyph::PlaylistSave, {{303, 487}, buttonSize},
                                                 glyphSize48);
    connect(BitBtn8, &QPushButton::clicked, this, &TForm2::BitBtn8Click);
    connect(BitBtn9, &QPushButton::clicked, this, &TForm2::BitBtn9Click);

    BitBtn12 = makeGlyphButton<QPushButton>(GroupBox1, "BitBtn12", Glyph::Power, {{43, 32}, buttonSize});
    BitBtn11 = makeGlyphButton<QPushButton>(GroupBox1, "BitBtn11", Glyph::QuitApp, {{171, 32}, buttonSize});
    BitBtn10 = makeGlyphButton<QPushButton>(GroupBox1, "BitBtn10", Glyph::CloseBack, {{289, 32}, buttonSize});
    Label10 = makeCaption(GroupBox1, "Label10", "PC herunterfahren", BitBtn12);
    Label11 = makeCaption(GroupBox1, "Label11", "Klangor beenden", BitBtn11);
    Label19 = makeCaption(GroupBox1, "Label19", "zurück zur Box", BitBtn10);
    connect(BitBtn12, &QPushButton::clicked, this, &TForm2::BitBtn12Click);
    connect(BitBtn11, &QPushButton::clicked, this, &TForm2::BitBtn11Click);
    connect(BitBtn10, &QPushButton::clicked, this, &TForm2::BitBtn10Click);

    BitBtn22 = makeGlyphButton<QPushButton>(GroupBox4, "BitBtn22", Glyph::Help, {{176, 20}, buttonSize});
    BitBtn21 = makeGlyphButton<QPushButton>(GroupBox4, "BitBtn21", Glyph::Info, {{296, 20}, buttonSize});
    connect(BitBtn22, &QPushButton::clicked, this, &TForm2::BitBtn22Click);
    connect(BitBtn21, &QPushButton::clicked, this, &TForm2::BitBtn21Click);

    // In the free place left of help and info, on their grid.
    SoundButton = makeGlyphButton<QPushButton>(GroupBox4, "SoundButton", Glyph::Sound, {{56, 20}, buttonSize});
    SoundButton->setToolTip("Ton: Ausgänge, Vorhören, Lautheit angleichen");
    connect(SoundButton, &QPushButton::clicked, this, &TForm2::SoundButtonClick);
    MidiButton = makeGlyphButton<QPushButton>(GroupBox4, "MidiButton", Glyph::Midi, {{116, 20}, buttonSize});
    MidiButton->setToolTip("MIDI: Controller, Zuordnungen, Lernen");
    connect(MidiButton, &QPushButton::clicked, this, &TForm2::MidiButtonClick);

    // Between help and info, where a finger still hits only it.
    ReportButton = new QPushButton(QStringLiteral("Proto-\nkoll"), GroupBox4);
    ReportButton->setObjectName("ReportButton");
    // Help covers x = 176 to 230 and info starts at 296, so a width of 57 from 235 leaves four
    // free pixels on either side.
    ReportButton->setGeometry(235, 20, 57, 55);
    ReportButton->setFont(tahomaPx(12, true));
    ReportButton->setToolTip("Protokoll: gespielte Titel, Meldung für die Verwertungsgesellschaft");
    // Stays hidden until setReportWindow hands over a window.
    ReportButton->hide();
    connect(ReportButton, &QPushButton::clicked, this, &TForm2::ReportButtonClick);

    // The pages of the show, in the free place left of the horn's loudness slider.
    m_pagesWindow = std::make_unique<PagesWindow>(m_console, m_dialogFolder);
    PagesButton = new QPushButton(QStringLiteral("Seiten"), GroupBox3);
    PagesButton->setObjectName("PagesButton");
    PagesButton->setGeometry(8, 87, 55, 55);
    PagesButton->setFont(tahomaPx(12, true));
    PagesButton->setToolTip("Seiten: neue Seite, entfernen, umbenennen, Show öffnen und speichern");
    connect(PagesButton, &QPushButton::clicked, this, &TForm2::PagesButtonClick);
}

void TForm2::drawPageShown()
{
    const int page = m_console.shownPage();
    // With several pages the caption reads, for page 2 named "Tor", " Musik einstellen: Seite 2,
    // Tor ". The number of pages and the name both enter into it, so it is redrawn on pagesChanged
    // as well as on pageShown.
    GroupBox2->setTitle(
        m_console.pageCount() == 1
            ? QStringLiteral(" Musik einstellen ")
            : QStringLiteral(" Musik einstellen: Seite %1, %2 ").arg(page).arg(m_console.pageName(page)));
}

// The window is only pointed to, not owned. Passing null takes the button away again.
void TForm2::setReportWindow(QWidget* reportWindow)
{
    m_reportWindow = reportWindow;
    ReportButton->setVisible(reportWindow != nullptr);
}

void TForm2::buildHornGroup()
{
    Label20 = new QLabel("Um die Hupe verwenden zu können, setzten Sie den Hacken und stellen Sie die Tonhöhe und die "
                         "Lautstärke ggf. nach.",
                         GroupBox3);
    Label20->setObjectName("Label20");
    Label20->setWordWrap(true);
    Label20->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines in the layout; a font that needs a third line gets it (it still ends above "Volumen").
    Label20->setGeometry(40, 27, 291, std::max(26, Label20->heightForWidth(291)));
    Label21 = placeLabel(GroupBox3, "Label21", "Volumen", {67, 58});
    Label22 = placeLabel(GroupBox3, "Label22", "Tonfrequenz", {192, 58});

    TrackBar1 = makeTrackBar(GroupBox3, "TrackBar1", {76, 79, 45, 129}, hornsettings::amplitudeTop,
                             hornsettings::amplitudeBottom, hornsettings::amplitudeStart);
    TrackBar2 = makeTrackBar(GroupBox3, "TrackBar2", {204, 79, 45, 129}, hornsettings::frequencyTop,
                             hornsettings::frequencyBottom, hornsettings::frequencyStart);
    // Connected after the start positions are set: the horn's defaults are the console's, not the sliders'.
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TForm2::TrackBar2Change);

    BitBtn13 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn13", Glyph::ArrowUp, {124, 87, 55, 55});
    BitBtn14 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn14", Glyph::ArrowDown, {124, 144, 55, 54});
    BitBtn15 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn15", Glyph::ArrowUp, {255, 90, 55, 55});
    BitBtn16 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn16", Glyph::ArrowDown, {255, 147, 55, 55});
    // BitBtn17 and BitBtn20 lie on almost the same spot and only one of them shows. The picture
    // tells the present state and a press asks for the opposite: the "off" picture switches the
    // horn on.
    BitBtn17 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn17", Glyph::HornOff, {64, 224, 75, 55});
    BitBtn20 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn20", Glyph::HornOn, {63, 224, 75, 55});
    BitBtn18 = makeGlyphButton<QPushButton>(GroupBox3, "BitBtn18", Glyph::Reset, {160, 224, 75, 55});
    // BitBtn19 is kept as a plain QPushButton, so the local pointer is needed to connect the
    // signals of HoldButton further down.
    auto* testButton = makeGlyphButton<HoldButton>(GroupBox3, "BitBtn19", Glyph::Bell, {256, 224, 75, 55});
    BitBtn19 = testButton;
    // The window starts as drawHornEnabled(false) would draw it; after that only
    // hornEnabledChanged alters these three buttons.
    BitBtn20->hide();
    BitBtn19->setEnabled(false);

    // The sliders are reversed, so louder and higher step down; going higher never goes below 100 Hz.
    const struct
    {
        QPushButton* button;
        QSlider* slider;
        int step;
        // The console operation called after the slider has moved. Raising the pitch has its own,
        // the other three use the plain slider setters.
        void (JingleConsole::*tell)(int);
    } steppers[] = {
        {BitBtn13, TrackBar1, -hornsettings::amplitudeStep, &JingleConsole::setHornAmplitudeFromSlider},
        {BitBtn14, TrackBar1, hornsettings::amplitudeStep, &JingleConsole::setHornAmplitudeFromSlider},
        {BitBtn15, TrackBar2, -hornsettings::frequencyStep, &JingleConsole::raiseHornFrequency},
        {BitBtn16, TrackBar2, hornsettings::frequencyStep, &JingleConsole::setHornFrequencyFromSlider},
    };
    for (const auto& stepper : steppers) {
        // The entry is copied into the lambda, because the table is local to this method and gone
        // when a button is pressed.
        connect(stepper.button, &QPushButton::clicked, this,
                [this, stepper] { hornStepperClick(stepper.slider, stepper.step, stepper.tell); });
    }
    connect(BitBtn17, &QPushButton::clicked, this, &TForm2::BitBtn17Click);
    connect(BitBtn20, &QPushButton::clicked, this, &TForm2::BitBtn20Click);
    connect(BitBtn18, &QPushButton::clicked, this, &TForm2::BitBtn18Click);
    connect(testButton, &HoldButton::holdStarted, this, &TForm2::BitBtn19MouseDown);
    connect(testButton, &HoldButton::holdEnded, this, &TForm2::BitBtn19MouseUp);
}

void TForm2::FormCreate()
{
    // The default jingles are loaded by now; slots 1 to 3 show what the main window shows, the others keep "...".
    for (int n = 3; n >= 1; --n) {
        const QString& title = m_console.slot(n).title;
        rows[n].title->setText(shownTitle(title, n));
    }
    // Connected after the first fill, so the loop above must set the titles itself; later changes
    // to any slot arrive through this signal.
    connect(&m_console, &JingleConsole::slotChanged, this, [this](int n) {
        // A slot no file has reached yet (on another page) shows what the row showed at first.
        const QString& title = m_console.slot(n).title;
        // The test is isNull and not isEmpty, so only a title that was never set counts as
        // missing. Slot 5 without a title shows "...", while slot 2 goes through shownTitle even
        // then, as it does in the loop above.
        rows[n].title->setText(title.isNull() && n > 3 ? QStringLiteral("...") : shownTitle(title, n));
    });
    connect(&m_console, &JingleConsole::pageShown, this, &TForm2::drawPageShown);
    connect(&m_console, &JingleConsole::pagesChanged, this, &TForm2::drawPageShown);
    connect(&m_console, &JingleConsole::hornEnabledChanged, this, &TForm2::drawHornEnabled);
    Liste = 1;
}

// The pointers are stored without ownership. Until this is called they are null, and the buttons
// that lead to these windows do nothing.
void TForm2::setWindows(QWidget* form10, QWidget* form3, QWidget* form4, QWidget* form5)
{
    m_form10 = form10;
    m_form3 = form3;
    m_form4 = form4;
    m_form5 = form5;
}

// A cancelled dialog gives an empty path and leaves both the slot and the remembered folder as
// they are. The title is not set here; it follows from slotChanged.
void TForm2::chooseFileClick(int n)
{
    const QString path = DialogSeam::instance().openFileName(this, m_dialogFolder.folder(), soundFileFilter);
    if (!path.isEmpty()) {
        m_dialogFolder.chose(path);
        m_console.slot_laden(n, path, JingleConsole::LoadFrom::FileChoice);
    }
}

// The first proposal is "KlangorListe1.lst" in the remembered folder. Cancelling or a failed save
// leaves Liste alone, so the same number is proposed again; after a completed save the next
// proposal ends in 2. The operator may choose another name, and the number advances all the same.
void TForm2::BitBtn9Click()
{
    DialogSeam& dialogs = DialogSeam::instance();
    const QString proposed = m_dialogFolder.folder() + "KlangorListe" + QString::number(Liste) + ".lst";
    const QString path = dialogs.saveFileName(this, proposed, playlistFilter, "lst");
    if (path.isEmpty()) {
        return;
    }
    m_dialogFolder.chose(path);
    QString reason;
    if (!m_console.savePlaylist(m_console.shownPage(), path, &reason)) {
        dialogs.showMessage(this, "Die Playliste konnte nicht gespeichert werden:\r\n" + path + "\r\n" + reason);
        return;
    }
    ++Liste;
}

void TForm2::BitBtn8Click()
{
    DialogSeam& dialogs = DialogSeam::instance();
    const QString path = dialogs.openFileName(this, m_dialogFolder.folder(), playlistFilter);
    if (path.isEmpty()) {
        return;
    }
    // The folder is remembered before loading, so the next dialog opens there even if this
    // playlist turns out to be unreadable.
    m_dialogFolder.chose(path);
    QString message;
    if (!m_console.loadPlaylist(path, &message)) {
        dialogs.showMessage(this, message);
    }
}

void TForm2::dragEnterEvent(QDragEnterEvent* event)
{
    takeFileDrags(*event);
}

void TForm2::dropEvent(QDropEvent* event)
{
    // A slot's row here is its choose button and its title.
    const QPoint inGroup = GroupBox2->mapFrom(this, event->position().toPoint());
    // 0 stands for a drop outside all the rows. It is still passed to the console, which decides
    // what to do with such files.
    int slot = 0;
    // The rows' geometry is relative to GroupBox2, hence the mapping above. The box sits at (8,
    // 8), so a drop at (40, 40) in the window is (32, 32) in the box and hits the choose button of
    // slot 1, which covers x = 24 to 78 and y = 16 to 70.
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        if (rows[n].choose->geometry().contains(inGroup) || rows[n].title->geometry().contains(inGroup)) {
            slot = n;
        }
    }
    takeFileDrop(*event, this, [this, slot](const QStringList& paths) { return m_console.drop(slot, paths); });
}

// The way to every window opened from here. A window that has not been handed over is null and is
// passed over in silence; the others are placed by the main window, not by this one.
void TForm2::showOver(QWidget* window)
{
    if (window) {
        showOverMainWindow(window, m_mainWindow);
    }
}

void TForm2::BitBtn10Click()
{
    // Hidden, not destroyed: the controls and the remembered dialog folder are still there when
    // the window is shown again.
    hide();
}

void TForm2::BitBtn11Click()
{
    // Nothing is ended here; the press only brings up the confirmation, as the shutdown button
    // does with its own.
    showOver(m_form10);
}

void TForm2::BitBtn12Click()
{
    showOver(m_form5);
}

void TForm2::BitBtn21Click()
{
    showOver(m_form3);
}

void TForm2::BitBtn22Click()
{
    showOver(m_form4);
}

void TForm2::SoundButtonClick()
{
    showOver(m_soundWindow);
}

void TForm2::MidiButtonClick()
{
    showOver(m_midiWindow);
}

void TForm2::ReportButtonClick()
{
    showOver(m_reportWindow);
}

void TForm2::PagesButtonClick()
{
    // Unlike the other windows opened here, this one belongs to TForm2 and exists from
    // buildButtons on.
    showOver(m_pagesWindow.get());
}

// Setting a slider's position from code runs these handlers at once, and only when the (clamped) position actually
// changes.
void TForm2::TrackBar1Change()
{
    m_console.setHornAmplitudeFromSlider(TrackBar1->value());
}

void TForm2::TrackBar2Change()
{
    m_console.setHornFrequencyFromSlider(TrackBar2->value());
}

void TForm2::hornStepperClick(QSlider* slider, int step, void (JingleConsole::*tell)(int))
{
    // If the position changes, the slider's handler has told the console before setValue returns.
    // The call below is still needed: at the end of the range the position stays and no handler
    // runs, and for a higher pitch raiseHornFrequency has to have the last word over the plain
    // slider value.
    slider->setValue(slider->value() + step);
    (m_console.*tell)(slider->value());
}

void TForm2::BitBtn18Click()
{
    // The horn's own defaults, not what the sliders' start positions stand for.
    TrackBar1->setValue(hornsettings::amplitudeStart);
    TrackBar2->setValue(hornsettings::frequencyStart);
    // Has to come last: moving the sliders above may run their handlers, which set the horn from
    // the slider positions, and this call replaces those values.
    m_console.setHornDefaults();
}

void TForm2::BitBtn17Click()
{
    // Only the request; the buttons change when the console answers with hornEnabledChanged.
    m_console.setHornEnabled(true);
}

void TForm2::BitBtn20Click()
{
    m_console.setHornEnabled(false);
}

// Exactly one of the two switch buttons is visible afterwards, and the test button can be pressed
// only while the horn is enabled.
void TForm2::drawHornEnabled(bool enabled)
{
    BitBtn17->setVisible(!enabled);
    BitBtn20->setVisible(enabled);
    BitBtn19->setEnabled(enabled);
}

void TForm2::BitBtn19MouseDown()
{
    // Press and release name the same holder, so the console can match the end of the hold to its
    // start.
    m_console.holdHorn(JingleConsole::screenHornHolder);
}

void TForm2::BitBtn19MouseUp()
{
    m_console.releaseHorn(JingleConsole::screenHornHolder);
}
