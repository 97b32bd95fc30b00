/*
 * Lays out a grid of mapping rows and a controller panel once, at fixed pixel positions, and from
 * then on only rewrites texts and button states. The buttons' handlers pass a row's index to
 * MidiControl; its changed signal, the window's show event and a click on a learn button lead to
 * draw(), which reads the state back from the model. The window keeps no copy of that state, so
 * the MidiControl it refers to must outlive it.
 */
#include "midi/midiwindow.h"

#include "midi/midicontrol.h"
#include "widgets/fonts.h"
#include "widgets/framedgroupbox.h"
#include "widgets/glyphbutton.h"
#include "widgets/glyphs.h"
#include "widgets/workingwindow.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>

namespace {

// The constructor and draw() use one index for rows, midiAction() and the model's mappings, so the
// row array must have exactly one entry per action.
static_assert(std::tuple_size_v<decltype(MidiWindow::rows)> == midiActionCount);

// Two columns of actions: slot n's play and fade side by side, then the others two by two.
constexpr int columnX[2] = {4, 382};
constexpr int firstRowY = 2;
constexpr int rowHeight = 44; // buttons of 40 pixels (a finger's target on the 12-inch touch screen), 4 apart
constexpr int buttonHeight = 40;
constexpr int nameWidth = 118;
constexpr int mappingWidth = 100;
constexpr int learnWidth = 72;
constexpr int clearWidth = 72;
constexpr int gap = 3;

// Returns a grid position, not pixels: x is the column, 0 or 1, and y the row. Slots count from 1,
// so the play action of slot 3 lands in {0, 2} and its fade in {1, 2}.
QPoint cellOf(std::size_t index)
{
    const MidiAction action = midiAction(index);
    switch (action.kind) {
    case MidiAction::Kind::Play:
        return {0, action.slot - 1};
    case MidiAction::Kind::Fade:
        return {1, action.slot - 1};
    default:
        break;
    }
    // The first 18 indices must be the play and fade actions of nine slots, which fill rows 0 to
    // 8. The others follow from row 9, left then right: index 18 gives {0, 9}, 19 gives {1, 9} and
    // 20 gives {0, 10}. A different number of slots needs both constants changed.
    const int other = int(index) - 18;
    return {other % 2, 9 + other / 2};
}

// The parent owns the label and deletes it, as with textButton(), so the members that keep these
// pointers never free them. The geometry is relative to that parent.
QLabel* label(QWidget* parent, const QString& name, const QRect& geometry, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // port names are shown as they are, never as markup
    label->setFont(font);
    label->setGeometry(geometry);
    return label;
}

QPushButton* textButton(QWidget* parent, const QString& name, const QString& text, const QRect& geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(tahomaPx(13, true));
    button->setGeometry(geometry);
    return button;
}

} // namespace

MidiWindow::MidiWindow(MidiControl& midi, QWidget* parent)
    : QWidget(parent)
    , m_midi(midi)
{
    setUpWorkingWindow(*this, QStringLiteral("MidiWindow"), QStringLiteral("Klangor MIDI"));

    MappingGroup = new FramedGroupBox(" Zuordnungen ", this);
    MappingGroup->setObjectName("MappingGroup");
    MappingGroup->setGeometry(8, 8, 776, 420);
    MappingScroll = new QScrollArea(MappingGroup);
    MappingScroll->setObjectName("MappingScroll");
    MappingScroll->setGeometry(4, 16, 768, 400);
    MappingScroll->setFrameShape(QFrame::NoFrame);
    MappingScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScroller::grabGesture(MappingScroll->viewport(), QScroller::LeftMouseButtonGesture);
    auto* mappingRows = new QWidget;
    mappingRows->setObjectName("MappingRows");
    // The width is 382 + 118 + 100 + 72 + 72 + 9 = 753 pixels, within the scroll area's 768. The
    // height is taken from the last action's cell, which must therefore lie in the lowest row.
    mappingRows->setFixedSize(columnX[1] + nameWidth + mappingWidth + learnWidth + clearWidth + 3 * gap,
                              firstRowY + (cellOf(midiActionCount - 1).y() + 1) * rowHeight);
    // The scroll area takes ownership here of the widget created without a parent, and scrolls it
    // at its fixed size.
    MappingScroll->setWidget(mappingRows);
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        const QPoint cell = cellOf(i);
        const int x = columnX[cell.x()];
        // A cell of {1, 2} starts at x = 382 and y = 2 + 2 * 44 = 90.
        const int y = firstRowY + cell.y() * rowHeight;
        // Object names count from 1, the handlers from 0: LearnButton1 calls LearnButtonClick(0).
        const QString number = QString::number(i + 1);
        ActionRow& row = rows[i];
        row.name = label(mappingRows, QStringLiteral("ActionName") + number, {x, y, nameWidth, buttonHeight},
                         tahomaPx(13, true));
        row.name->setText(actionLabel(midiAction(i)));
        row.mapping = label(mappingRows, QStringLiteral("Mapping") + number,
                            {x + nameWidth + gap, y, mappingWidth, buttonHeight}, tahomaPx(12));
        row.learn = textButton(mappingRows, QStringLiteral("LearnButton") + number, QStringLiteral("Lernen"),
                               {x + nameWidth + mappingWidth + 2 * gap, y, learnWidth, buttonHeight});
        // A click toggles a checkable button before its handler runs, so the handler has to set
        // the check mark again from the model.
        row.learn->setCheckable(true);
        row.clear = textButton(mappingRows, QStringLiteral("ClearButton") + number, QStringLiteral("Löschen"),
                               {x + nameWidth + mappingWidth + learnWidth + 3 * gap, y, clearWidth, buttonHeight});
        // The index is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(row.learn, &QPushButton::clicked, this, [this, i] { LearnButtonClick(i); });
        connect(row.clear, &QPushButton::clicked, this, [this, i] { ClearButtonClick(i); });
    }

    ControllerGroup = new FramedGroupBox(" Controller ", this);
    ControllerGroup->setObjectName("ControllerGroup");
    ControllerGroup->setGeometry(8, 432, 676, 126);
    StatusLabel = label(ControllerGroup, QStringLiteral("StatusLabel"), {12, 16, 320, 18}, tahomaPx(12, true));
    ControllerList = label(ControllerGroup, QStringLiteral("ControllerList"), {12, 36, 320, 86}, tahomaPx(11));
    ControllerList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LastMessage = label(ControllerGroup, QStringLiteral("LastMessage"), {340, 16, 330, 18}, tahomaPx(12, true));
    LearnNote = label(ControllerGroup, QStringLiteral("LearnNote"), {340, 36, 330, 30}, tahomaPx(11, true));
    LearnNote->setWordWrap(true);
    LogLabel = label(ControllerGroup, QStringLiteral("LogLabel"), {340, 68, 330, 54}, tahomaPx(11));
    LogLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    auto* close = new GlyphButton(this);
    close->setObjectName("CloseButton");
    close->setGeometry(692, 470, 92, 80);
    close->setIcon(glyphIcon(Glyph::CloseBack));
    close->setIconSize({32, 32});
    close->setText(QStringLiteral("zurück"));
    CloseButton = close;
    connect(CloseButton, &QPushButton::clicked, this, &MidiWindow::CloseButtonClick);

    connect(&m_midi, &MidiControl::changed, this, &MidiWindow::draw);
}

MidiWindow::~MidiWindow() = default;

void MidiWindow::showEvent(QShowEvent* event)
{
    // draw() skips a hidden window, so whatever changed meanwhile is caught up on here.
    QWidget::showEvent(event);
    draw();
}

// Only while shown: a controller's flood of messages costs a hidden window nothing.
void MidiWindow::draw()
{
    if (!isVisible()) {
        return;
    }
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        const std::optional<MidiBinding>& binding = m_midi.settings().mappings[i];
        const bool learning = m_midi.learning() == i;
        // Learning comes before an existing mapping: a mapped row shows the prompt while it waits
        // for a new pad, and its clear button stays enabled.
        rows[i].mapping->setText(learning      ? QStringLiteral("Pad drücken …")
                                     : binding ? bindingLabel(*binding)
                                               : QStringLiteral("–"));
        // setChecked() does not emit clicked, so redrawing never starts or cancels learning.
        rows[i].learn->setChecked(learning);
        rows[i].clear->setEnabled(binding.has_value());
    }
    StatusLabel->setText(m_midi.active() ? (m_midi.settings().backend == MidiSettings::Backend::Jack
                                                ? QStringLiteral("MIDI über JACK")
                                                : QStringLiteral("MIDI über ALSA"))
                                         : m_midi.note());
    QStringList lines;
    for (const MidiControl::Controller& controller : m_midi.controllers()) {
        lines << (controller.connected ? QStringLiteral("● ") : QStringLiteral("○ ")) + controller.name
                + (controller.sends ? QStringLiteral(" (sendet)") : QStringLiteral(" (Lämpchen)"));
    }
    ControllerList->setText(lines.isEmpty() ? QStringLiteral("Keine MIDI-Geräte gefunden.") : lines.join(u'\n'));
    LastMessage->setText(QStringLiteral("Zuletzt empfangen: ")
                         + (m_midi.lastMessage().isEmpty() ? QStringLiteral("nichts") : m_midi.lastMessage()));
    LearnNote->setText(m_midi.learnNote());
    // Keeps the newest three entries, the latest at the bottom: of five, mid(2) returns the last
    // three. With fewer than three, qMax holds the start at 0.
    LogLabel->setText(m_midi.log().mid(qMax(0, m_midi.log().size() - 3)).join(u'\n'));
}

void MidiWindow::LearnButtonClick(std::size_t index)
{
    // A second click on the row that is learning cancels it.
    if (m_midi.learning() == index) {
        m_midi.cancelLearning();
    } else {
        m_midi.learn(index);
    }
    draw(); // the button shows the model's state, also when nothing changed
}

void MidiWindow::ClearButtonClick(std::size_t index)
{
    // Nothing is redrawn here; the row follows when MidiControl emits changed.
    m_midi.clearMapping(index);
}

void MidiWindow::CloseButtonClick()
{
    // Learning ends before the window goes, so that a pad pressed later is not mapped out of the
    // operator's sight.
    m_midi.cancelLearning();
    hide();
}
