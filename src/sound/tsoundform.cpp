/*
 * Builds the sound window once and afterwards repaints it from the console's state. The
 * constructor creates the three groups, connects the console's signals to the draw methods and
 * then draws everything for the first time. A changed setting goes the other way: its handler
 * calls an operation of the console, and the widgets follow when the console announces the change.
 * Two handlers also redraw at once, because Qt has already flipped their checkable button by then.
 * The draw methods keep no copy of what they show; they ask the console anew each time.
 */
#include "sound/tsoundform.h"

#include "console/jingleconsole.h"
#include "console/loudnessmatch.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/framedgroupbox.h"
#include "widgets/glyphbutton.h"
#include "widgets/glyphs.h"
#include "widgets/workingwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QScrollerProperties>
#include <QStyle>
#include <cmath>

namespace audio = klangor::audio;

namespace {

// The slot table's columns inside its group box, and its rows.
constexpr int prelistenX = 8;
constexpr int prelistenWidth = 96;
constexpr int numberX = 110;
constexpr int titleX = 146;
constexpr int titleWidth = 192;
constexpr int loudnessX = 346;
constexpr int loudnessWidth = 250; // spans the peak column too, for the longer texts of a slot not measured
constexpr int peakX = 480;
constexpr int peakWidth = 110;
// The loudness label runs from 346 to 596, over the peak column, and must end before this one
// begins, or its longer texts would run into the gain.
constexpr int gainX = 600;
constexpr int gainWidth = 150; // clear of the rows' scroll bar
constexpr int headerY = 16;
constexpr int firstRowY = 38;
// Pre-listen buttons of 40 pixels, a finger's target on the 12-inch touch screen, 4 apart. Nine such rows are more
// than the window has room for below the outputs and the matching: the rows scroll (by finger or bar) under the
// table's headings.
constexpr int rowHeight = 44;
constexpr int buttonHeight = 40;
constexpr int rowsX = 4; // where the scrolled rows begin in the group: the columns above are the group's

// One decimal place with the German comma, whatever the system's locale: -9.5 reads "-9,5".
QString decimal(double value)
{
    return QLocale(QLocale::German).toString(value, 'f', 1);
}

QString signedDecimal(double value)
{
    // -0.04 would read "-0,0": what is shown as nothing has no sign.
    const double shown = std::round(value * 10.0) / 10.0;
    // 2.34 is rounded to 2.3 and reads "+2,3"; 0.04 becomes 0 and gets no plus. The test against
    // 0.0 also holds for -0.0, which is how the rounded -0.04 loses its minus.
    return (shown > 0.0 ? QStringLiteral("+") : QString()) + decimal(shown == 0.0 ? 0.0 : shown);
}

QString targetText(double lufs)
{
    // Drops only a zero decimal: -14.0 gives "-14 LUFS", while -14.5 stays "-14,5 LUFS". With a
    // single decimal place ",0" can only stand at the end.
    return decimal(lufs).remove(QStringLiteral(",0")) + QStringLiteral(" LUFS");
}

// Completes the "nicht messbar: " text of loudnessText. A code without a text of its own appears
// as its number, so a new one still shows something that can be looked up.
QString failureReason(int error)
{
    switch (error) {
    case audio::ERROR_FILEOPEN:
        return QStringLiteral("Datei nicht lesbar");
    case audio::ERROR_NOTFILE:
        return QStringLiteral("keine Datei");
    case audio::ERROR_EMPTY:
        return QStringLiteral("Datei ist leer");
    case audio::ERROR_FORMAT:
        return QStringLiteral("unbekanntes Format");
    case audio::ERROR_CORRUPT:
        return QStringLiteral("Datei beschädigt");
    case audio::ERROR_MEM:
        return QStringLiteral("zu wenig Speicher");
    default:
        return QStringLiteral("Fehler ") + QString::number(error);
    }
}

QLabel* placeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry, const QFont& font)
{
    auto* label = makeLabel(parent, name, text);
    label->setFont(font);
    label->setGeometry(geometry);
    return label;
}

GlyphButton* makeButton(QWidget* parent, const char* name, Glyph glyph, const QString& caption, const QRect& geometry)
{
    auto* button = makeGlyphButton<GlyphButton>(parent, name, glyph, geometry);
    button->setText(caption);
    return button;
}

} // namespace

// The console is held by reference and must outlive the window. The build methods have to run
// before the signals are connected and before the first drawing, since the draw methods use the
// widgets without checking for null.
TSoundForm::TSoundForm(JingleConsole& console, QWidget* parent)
    : QWidget(parent)
    , m_console(console)
{
    setUpWorkingWindow(*this, QStringLiteral("SoundForm"), QStringLiteral("Klangor Ton"));

    buildOutputGroup();
    buildMatchGroup();
    buildSlotTable();

    CloseButton = makeGlyphButton(this, "CloseButton", Glyph::CloseBack, QStringLiteral("zurück"), {692, 22, 92, 80});
    connect(CloseButton, &QPushButton::clicked, this, &TSoundForm::CloseButtonClick);

    // The gain column depends on whether matching is on, so a changed setting touches each row and
    // not just the controls of the match group.
    connect(&m_console, &JingleConsole::loudnessSettingsChanged, this, [this] {
        drawSettings();
        for (int n = 1; n <= JingleConsole::slotCount; ++n) {
            drawRow(n);
        }
    });
    // These signals carry a slot number, so only the row or button concerned is redrawn.
    connect(&m_console, &JingleConsole::loudnessChanged, this, &TSoundForm::drawRow);
    connect(&m_console, &JingleConsole::slotChanged, this, &TSoundForm::drawRow);
    connect(&m_console, &JingleConsole::outputsChanged, this, &TSoundForm::drawOutputs);
    connect(&m_console, &JingleConsole::prelistenChanged, this, &TSoundForm::drawPrelisten);
    // The signals report changes only; the state the console already has must be fetched once
    // here.
    drawSettings();
    drawOutputs();
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        drawRow(n);
    }
}

const QString TSoundForm::defaultOutputText = QStringLiteral("Standardausgabe");

void TSoundForm::buildOutputGroup()
{
    OutputGroup = new FramedGroupBox(" Ausgänge ", this);
    OutputGroup->setObjectName("OutputGroup");
    OutputGroup->setGeometry(8, 8, 674, 110);

    // Makes one captioned box. The coordinates are relative to OutputGroup, which as the parent
    // also deletes the caption and the box.
    const auto makeChoice = [this](const char* name, const char* captionName, const QString& caption, int x) {
        placeLabel(OutputGroup, captionName, caption, {x, 16, 320, 20}, tahomaPx(13, true));
        auto* box = new QComboBox(OutputGroup);
        box->setObjectName(name);
        box->setGeometry(x, 38, 320, 40);
        box->setFont(tahomaPx(15));
        // A finger must hit an entry of the open list as surely as the box itself.
        box->setView(new QListView(box));
        box->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: 40px; }"));
        return box;
    };
    HallOutputBox = makeChoice("HallOutputBox", "HallCaption", QStringLiteral("Saal"), 16);
    PrelistenOutputBox
        = makeChoice("PrelistenOutputBox", "PrelistenCaption", QStringLiteral("Vorhören (Kopfhörer)"), 346);
    // Qt emits activated only when the user picks an entry, not when code sets the index, so
    // drawing the boxes never sends a choice back to the console.
    connect(HallOutputBox, &QComboBox::activated, this, &TSoundForm::HallOutputBoxActivated);
    connect(PrelistenOutputBox, &QComboBox::activated, this, &TSoundForm::PrelistenOutputBoxActivated);

    OutputNote = placeLabel(OutputGroup, "OutputNote", QString(), {16, 80, 650, 28}, tahomaPx(11, true));
    OutputNote->setWordWrap(true);
}

void TSoundForm::drawOutputs()
{
    // Without a choice the boxes are greyed out but still filled, so the current outputs remain
    // readable.
    const bool choice = m_console.outputChoice();
    HallOutputBox->setEnabled(choice);
    PrelistenOutputBox->setEnabled(choice);
    drawOutputChoice(HallOutputBox, m_console.hallOutput());
    drawOutputChoice(PrelistenOutputBox, m_console.prelistenOutput());
    OutputNote->setText(m_console.outputNote());
    // The pre-listen buttons depend on prelistenAvailable, so they are brought up to date together
    // with the outputs.
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        drawPrelisten(n);
    }
}

// "Standardausgabe", then the outputs as listed; a chosen output that has vanished stays in the list, marked, so the
// box never claims the sound goes somewhere else.
void TSoundForm::drawOutputChoice(QComboBox* box, const QString& chosen)
{
    // Clearing and refilling moves the current index several times; the blocker keeps the box from
    // announcing these passing states.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(defaultOutputText, QString());
    // No chosen name means the default entry, which was just added, so nothing can be missing in
    // that case.
    bool listed = chosen.isEmpty();
    for (const JingleConsole::Output& output : m_console.outputs()) {
        box->addItem(output.description, output.name);
        listed = listed || output.name == chosen;
    }
    if (!listed) {
        box->addItem(m_console.outputDescription(chosen) + QStringLiteral(" (fehlt)"), chosen);
    }
    // The search goes by the name stored with the entry, not by the visible description. It finds
    // an entry in each case, because a chosen name that was not listed has just been added.
    box->setCurrentIndex(box->findData(chosen));
}

void TSoundForm::drawPrelisten(int n)
{
    QPushButton* button = rows[std::size_t(n)].prelisten;
    const ConsoleSnapshot shown = m_console.snapshot();
    const bool playing = shown.prelistenSlot == n;
    button->setChecked(playing);
    // A slot that is playing keeps its button enabled whatever else changes. If slot 3 plays while
    // prelistenAvailable turns false, button 3 can still be pressed and the others are greyed out.
    button->setEnabled(playing || (shown.prelistenAvailable && shown.slot(n).holdsFile));
}

void TSoundForm::HallOutputBoxActivated(int index)
{
    // Passes on the stored name, so the description and the " (fehlt)" mark never reach the
    // console. The default entry passes an empty name.
    m_console.setOutput(JingleConsole::hallDevice, HallOutputBox->itemData(index).toString());
}

void TSoundForm::PrelistenOutputBoxActivated(int index)
{
    m_console.setOutput(JingleConsole::prelistenDevice, PrelistenOutputBox->itemData(index).toString());
}

void TSoundForm::PrelistenButtonClick(int n)
{
    m_console.pressPrelisten(n);
    drawPrelisten(n); // the button shows the console's state, also when the press changed nothing
}

TSoundForm::~TSoundForm() = default;

void TSoundForm::buildMatchGroup()
{
    MatchGroup = new FramedGroupBox(" Lautheit angleichen ", this);
    MatchGroup->setObjectName("MatchGroup");
    MatchGroup->setGeometry(8, 122, 776, 78);

    // Icon and caption are placeholders here; drawSettings sets both from the console's state.
    MatchButton = makeGlyphButton(MatchGroup, "MatchButton", Glyph::No, QString(), {16, 18, 190, 55});
    MatchButton->setCheckable(true);
    MatchButton->setFont(tahomaPx(15, true));
    connect(MatchButton, &QPushButton::clicked, this, &TSoundForm::MatchButtonClick);

    auto* caption
        = placeLabel(MatchGroup, "TargetCaption", QStringLiteral("Zielwert"), {274, 16, 110, 18}, tahomaPx(13, true));
    caption->setAlignment(Qt::AlignCenter);
    TargetDown = makeButton(MatchGroup, "TargetDown", Glyph::ArrowDown, QString(), {216, 18, 55, 55});
    TargetLabel = placeLabel(MatchGroup, "TargetLabel", QString(), {274, 36, 110, 32}, tahomaPx(22, true));
    TargetLabel->setAlignment(Qt::AlignCenter);
    TargetUp = makeGlyphButton(MatchGroup, "TargetUp", Glyph::ArrowUp, QString(), {387, 18, 55, 55});
    // Caption and click handler use the same constant, so the button promises the value it sets.
    TargetDefault
        = makeGlyphButton(MatchGroup, "TargetDefault", Glyph::Reset,
                          QStringLiteral("Standard ") + targetText(loudness::defaultTargetLufs), {452, 18, 140, 55});
    connect(TargetDown, &QPushButton::clicked, this, &TSoundForm::TargetDownClick);
    connect(TargetUp, &QPushButton::clicked, this, &TSoundForm::TargetUpClick);
    connect(TargetDefault, &QPushButton::clicked, this, &TSoundForm::TargetDefaultClick);

    auto* hint = placeLabel(MatchGroup, "MatchHint",
                            QStringLiteral("Eine feste Verstärkung je Jingle, die Spitzen bleiben unter -1 dBTP. "
                                           "Gilt ab dem nächsten Start eines Jingles."),
                            {602, 14, 166, 60}, tahomaPx(11));
    hint->setWordWrap(true);
}

void TSoundForm::buildSlotTable()
{
    SlotGroup = new FramedGroupBox(" Gemessene Lautheit der Jingles ", this);
    SlotGroup->setObjectName("SlotGroup");
    SlotGroup->setGeometry(8, 204, 776, 354);

    const QFont heading = tahomaPx(13, true);
    placeLabel(SlotGroup, "HeaderNumber", QStringLiteral("Platz"), {numberX - 4, headerY, 40, 20}, heading);
    placeLabel(SlotGroup, "HeaderTitle", QStringLiteral("Datei"), {titleX, headerY, titleWidth, 20}, heading);
    placeLabel(SlotGroup, "HeaderLoudness", QStringLiteral("Lautheit"), {loudnessX, headerY, 120, 20}, heading);
    placeLabel(SlotGroup, "HeaderPeak", QStringLiteral("Spitze"), {peakX, headerY, peakWidth, 20}, heading);
    placeLabel(SlotGroup, "HeaderGain", QStringLiteral("Verstärkung"), {gainX, headerY, gainWidth, 20}, heading);

    // The headings above belong to the group and stay in place; only what lies in this area
    // scrolls. It is 354 - 38 - 2 = 314 pixels high.
    auto* scroll = new QScrollArea(SlotGroup);
    scroll->setObjectName("SlotScroll");
    scroll->setGeometry(rowsX, firstRowY, SlotGroup->width() - 2 * rowsX, SlotGroup->height() - firstRowY - 2);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A finger flicks the rows; a touch on a button still presses it at once, not after the scroller has waited to
    // see whether the finger moves.
    QScroller::grabGesture(scroll->viewport(), QScroller::LeftMouseButtonGesture);
    // scrollerProperties returns a copy, so the changed metric takes effect only once it is set
    // again.
    QScrollerProperties flick = QScroller::scroller(scroll->viewport())->scrollerProperties();
    flick.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    QScroller::scroller(scroll->viewport())->setScrollerProperties(flick);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    auto* table = new QWidget;
    table->setObjectName("SlotRows");
    // The width leaves room for the vertical bar; with the horizontal bar switched off, anything
    // wider would be out of sight. The height leaves out the gap below the last row: nine rows
    // give 9 * 44 - 4 = 392 pixels.
    table->setFixedSize(scroll->width() - scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                        JingleConsole::slotCount * rowHeight - (rowHeight - buttonHeight));
    scroll->setWidget(table);

    const QFont text = tahomaPx(15);
    // Turns a column of the group into one of the scrolled table, which begins rowsX further
    // right: numberX 110 becomes 106 here and lines up with its heading again.
    const auto place = [](int x, int y, int width) { return QRect(x - rowsX, y, width, buttonHeight); };
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        // Slots count from 1 but the rows begin at the top edge: slot 1 lies at 0, slot 3 at 88.
        const int y = (n - 1) * rowHeight;
        const QString suffix = QString::number(n);
        SlotRow& row = rows[std::size_t(n)];
        row.prelisten = new QPushButton(table); // a caption alone, centred: no glyph to stand above
        row.prelisten->setObjectName("PrelistenButton" + suffix);
        row.prelisten->setGeometry(place(prelistenX, y, prelistenWidth));
        row.prelisten->setText(QStringLiteral("Vorhören"));
        row.prelisten->setFont(tahomaPx(13, true));
        row.prelisten->setCheckable(true);
        // Which slot sounds in the headphones must be seen at a glance, not only by a slightly darker face.
        row.prelisten->setStyleSheet(
            QStringLiteral("QPushButton:checked { background-color: #8fd18f; border: 2px solid #2e7d32; }"));
        // n is captured by value, so each button keeps its own slot number after the loop has
        // moved on.
        connect(row.prelisten, &QPushButton::clicked, this, [this, n] { PrelistenButtonClick(n); });
        row.number = placeLabel(table, "SlotNumber" + suffix, suffix, place(numberX, y, 30), tahomaPx(16, true));
        row.title = placeLabel(table, "SlotTitle" + suffix, QString(), place(titleX, y, titleWidth), text);
        row.loudness = placeLabel(table, "SlotLoudness" + suffix, QString(), place(loudnessX, y, loudnessWidth), text);
        row.peak = placeLabel(table, "SlotPeak" + suffix, QString(), place(peakX, y, peakWidth), text);
        row.gain = placeLabel(table, "SlotGain" + suffix, QString(), place(gainX, y, gainWidth), text);
    }
}

QString TSoundForm::loudnessText(const ConsoleSnapshot& shown, int n)
{
    const SlotView& s = shown.slot(n);
    // Asked first, so a slot without a file shows a dash whatever its loudness status says.
    if (!s.holdsFile) {
        return QStringLiteral("—");
    }
    switch (s.loudness.status) {
    case audio::LOUDNESS_PENDING:
        return QStringLiteral("wird gemessen …");
    case audio::LOUDNESS_MEASURED:
        return decimal(s.loudness.integrated) + QStringLiteral(" LUFS");
    case audio::LOUDNESS_SILENT:
        return QStringLiteral("still");
    case audio::LOUDNESS_TOO_SHORT:
        return QStringLiteral("zu kurz zum Messen");
    case audio::LOUDNESS_FAILED:
        return QStringLiteral("nicht messbar: ") + failureReason(s.loudness.error);
    // Leaves the switch for the dash below, where a status value not listed here would end up too.
    case audio::LOUDNESS_NONE:
        break;
    }
    return QStringLiteral("—");
}

QString TSoundForm::peakText(const ConsoleSnapshot& shown, int n)
{
    const audio::Loudness& measured = shown.slot(n).loudness;
    switch (measured.status) {
    case audio::LOUDNESS_MEASURED:
    case audio::LOUDNESS_SILENT:
    case audio::LOUDNESS_TOO_SHORT:
        // A peak that is infinite or NaN, such as the minus infinity decibels of pure silence,
        // shows a dash instead of a number.
        return std::isfinite(measured.truePeak) ? decimal(measured.truePeak) + QStringLiteral(" dBTP")
                                                : QStringLiteral("—");
    default:
        // The empty text matters: drawRow hides the peak label for it and so leaves the space to
        // the longer loudness texts.
        return QString();
    }
}

// The cases are tested from the general to the particular: no file leaves the column empty,
// matching switched off gives "aus", a missing gain gives "keine". Only then is the gain read, for
// example -3.2 limited by the peak as "-3,2 dB (Spitze)".
QString TSoundForm::gainText(const ConsoleSnapshot& shown, int n)
{
    if (!shown.slot(n).holdsFile) {
        return QString();
    }
    if (!shown.matchLoudness) {
        return QStringLiteral("aus");
    }
    const auto& gain = shown.slot(n).startGain;
    if (!gain) {
        return QStringLiteral("keine");
    }
    return signedDecimal(gain->db) + QStringLiteral(" dB") + (gain->peakLimited ? QStringLiteral(" (Spitze)") : "");
}

void TSoundForm::drawSettings()
{
    const ConsoleSnapshot shown = m_console.snapshot();
    const bool on = shown.matchLoudness;
    // setChecked does not emit clicked, so this cannot start MatchButtonClick again.
    MatchButton->setChecked(on);
    MatchButton->setIcon(glyphIcon(on ? Glyph::Yes : Glyph::No));
    MatchButton->setText(on ? QStringLiteral("Angleichen: Ein") : QStringLiteral("Angleichen: Aus"));
    TargetLabel->setText(targetText(shown.loudnessTarget));
    // Each arrow is greyed out once the target has reached its limit on that side.
    TargetDown->setEnabled(shown.loudnessTarget > loudness::minTargetLufs);
    TargetUp->setEnabled(shown.loudnessTarget < loudness::maxTargetLufs);
}

void TSoundForm::drawRow(int n)
{
    SlotRow& row = rows[std::size_t(n)];
    // The texts of the row come from one snapshot and therefore fit together; drawPrelisten takes
    // its own afterwards.
    const ConsoleSnapshot shown = m_console.snapshot();
    const QString& title = shown.slot(n).title;
    row.title->setText(title.isEmpty() ? QStringLiteral("...") : title);
    const QString peak = peakText(shown, n);
    row.loudness->setText(loudnessText(shown, n));
    // The longer texts of a slot without a measurement run on into the peak column.
    row.peak->setText(peak);
    row.peak->setVisible(!peak.isEmpty());
    row.gain->setText(gainText(shown, n));
    drawPrelisten(n);
}

void TSoundForm::MatchButtonClick()
{
    // Starts from the console's state and not from the button's, which Qt has already flipped
    // before this handler runs.
    m_console.setMatchLoudness(!m_console.matchLoudness());
    drawSettings(); // also when the console had nothing to announce: the button shows the console's state
}

void TSoundForm::TargetDownClick()
{
    // Rounding up first makes the step end on the next whole number: -14.5 goes to -14 and then
    // -15, and -14 goes to -15 too.
    m_console.setLoudnessTarget(std::ceil(m_console.loudnessTarget()) - 1.0);
}

void TSoundForm::TargetUpClick()
{
    // The mirror image: -14.5 goes down to -15 and then up to -14, while a whole -14 gives -13.
    m_console.setLoudnessTarget(std::floor(m_console.loudnessTarget()) + 1.0);
}

void TSoundForm::TargetDefaultClick()
{
    m_console.setLoudnessTarget(loudness::defaultTargetLufs);
}

void TSoundForm::CloseButtonClick()
{
    // The window is only hidden. Its connections stay, so it keeps following the console and is up
    // to date when shown again.
    hide();
}
