// The main window as start-up leaves it: every control at its place with its start state, the timers, the
// caption and the marquee.
#include "console/programfolder.h"
#include "console/slottext.h"
#include "mainwindow/form1fixture.h"
#include "spectrum/spectrumpaintbox.h"
#include "widgets/tgauge.h"
#include "widgets/trasterlab.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>

namespace {

// Compares the window that start-up leaves behind with tables of expected values. The fixture runs
// the real start-up order before each test, and the tests then look controls and timers up by
// object name and read their state. Apart from one clock tick for the caption, they change
// nothing. Since no default jingles are found, the expected state includes three failed loads:
// messages were shown and slots 1 to 3 are disabled. A control that is moved or renamed in the
// window has to be changed in the tables as well.
constexpr int any = -1;

// One control as it should stand after start-up. The rows are filled by position, so a new field
// belongs at the end or needs a change in every row.
struct ControlCase
{
    // The object name by which the control is found, and also what a failure message shows.
    const char* name;
    QRect geometry; // a width or height of `any` is not checked (labels and displays that size themselves)
    // Whether the control itself is unhidden, regardless of whether the window is on the screen. A
    // slot's play and stop buttons share nearly the same place, and at the start play is the one
    // shown.
    bool visible;
    const char* text; // nullptr: not checked
};

// clang-format off
const ControlCase controls[] = {
    // slot 1 .. 7: play, stop, fade, title, gauge, bar, total, countdown
    {"BitBtn1", {20, 125, 55, 55}, true, nullptr},  {"BitBtn8", {20, 125, 55, 55}, false, nullptr},
    {"BitBtn15", {93, 127, 55, 55}, true, nullptr}, {"Label1", {161, 133, 165, 13}, true, "Label1"},
    {"Gauge1", {162, 157, 165, 16}, true, nullptr}, {"Shape1", {160, 158, 165, 17}, true, nullptr},
    {"Label8", {340, 136, any, 13}, true, "00:00"}, {"RasterLab3", {335, 155, 57, any}, true, "00:00"},
    {"BitBtn2", {19, 186, 55, 55}, true, nullptr},  {"BitBtn9", {20, 186, 55, 55}, false, nullptr},
    {"BitBtn16", {93, 188, 55, 55}, true, nullptr}, {"Label2", {161, 204, 165, 13}, true, "Label2"},
    {"Gauge2", {162, 226, 165, 16}, true, nullptr}, {"Shape3", {160, 227, 165, 17}, true, nullptr},
    {"Label9", {340, 198, any, 13}, true, "00:00"}, {"RasterLab4", {335, 217, 57, any}, true, "00:00"},
    {"BitBtn3", {19, 247, 55, 55}, true, nullptr},  {"BitBtn10", {20, 247, 55, 55}, false, nullptr},
    {"BitBtn17", {93, 249, 55, 55}, true, nullptr}, {"Label3", {164, 265, 165, 13}, true, "Label3"},
    {"Gauge3", {162, 286, 165, 16}, true, nullptr}, {"Shape4", {160, 287, 165, 17}, true, nullptr},
    {"Label10", {340, 264, any, 13}, true, "00:00"}, {"RasterLab5", {335, 278, 57, any}, true, "00:00"},
    {"BitBtn4", {20, 308, 55, 55}, true, nullptr},  {"BitBtn11", {20, 308, 55, 55}, false, nullptr},
    {"BitBtn18", {93, 310, 55, 55}, true, nullptr}, {"Label4", {164, 322, 165, 12}, true, ". . ."},
    {"Gauge4", {162, 344, 165, 16}, true, nullptr}, {"Shape5", {160, 345, 165, 17}, true, nullptr},
    {"Label11", {340, 323, any, 13}, true, "00:00"}, {"RasterLab6", {335, 339, 57, any}, true, "00:00"},
    {"BitBtn5", {20, 371, 55, 55}, true, nullptr},  {"BitBtn12", {20, 371, 55, 55}, false, nullptr},
    {"BitBtn19", {93, 371, 55, 55}, true, nullptr}, {"Label5", {164, 387, 165, 13}, true, ". . ."},
    {"Gauge5", {162, 406, 165, 16}, true, nullptr}, {"Shape6", {160, 407, 165, 17}, true, nullptr},
    {"Label12", {340, 384, any, 13}, true, "00:00"}, {"RasterLab7", {335, 400, 57, any}, true, "00:00"},
    {"BitBtn6", {20, 432, 55, 55}, true, nullptr},  {"BitBtn13", {19, 432, 55, 55}, false, nullptr},
    {"BitBtn20", {93, 432, 55, 55}, true, nullptr}, {"Label6", {164, 447, 165, 13}, true, ". . ."},
    {"Gauge6", {162, 466, 165, 16}, true, nullptr}, {"Shape7", {160, 467, 165, 17}, true, nullptr},
    {"Label13", {340, 444, any, 13}, true, "00:00"}, {"RasterLab8", {335, 461, 57, any}, true, "00:00"},
    {"BitBtn7", {20, 493, 55, 55}, true, nullptr},  {"BitBtn14", {20, 493, 55, 55}, false, nullptr},
    {"BitBtn21", {93, 493, 55, 55}, true, nullptr}, {"Label7", {164, 506, 165, 13}, true, ". . ."},
    {"Gauge7", {162, 528, 165, 16}, true, nullptr}, {"Shape8", {160, 529, 165, 17}, true, nullptr},
    {"Label14", {340, 506, any, 13}, true, "00:00"}, {"RasterLab9", {335, 522, 57, any}, true, "00:00"},
    // slots 8 and 9, mirrored
    {"BitBtn26", {718, 127, 54, 55}, true, nullptr}, {"BitBtn25", {718, 125, 54, 55}, false, nullptr},
    {"BitBtn27", {646, 125, 54, 55}, true, nullptr}, {"Label16", {474, 136, 165, 13}, true, ". . ."},
    {"Gauge8", {476, 158, 165, 16}, true, nullptr},  {"Shape9", {474, 159, 165, 17}, true, nullptr},
    {"Label15", {413, 136, any, 13}, true, "00:00"}, {"RasterLab2", {408, 152, 58, any}, true, "00:00"},
    {"BitBtn29", {718, 188, 54, 55}, true, nullptr}, {"BitBtn28", {718, 188, 54, 55}, false, nullptr},
    {"BitBtn30", {646, 188, 54, 55}, true, nullptr}, {"Label18", {474, 204, 165, 13}, true, ". . ."},
    {"Gauge9", {476, 226, 165, 16}, true, nullptr},  {"Shape10", {474, 227, 165, 17}, true, nullptr},
    {"Label17", {413, 199, any, 13}, true, "00:00"}, {"RasterLab10", {408, 215, 58, any}, true, "00:00"},
    // the rest
    {"RasterLab1", {20, 24, 437, 49}, true, nullptr},
    {"SpectrumPaintbox", {482, 25, 281, 49}, true, nullptr},
    {"Panel2", {480, 23, 289, 53}, true, nullptr},
    {"Shape2", {480, 78, 289, 3}, true, nullptr},
    {"Image1", {474, 272, 231, 193}, true, nullptr},
    {"BitBtn22", {717, 302, 55, 55}, true, nullptr},
    {"BitBtn23", {482, 386, 287, 74}, false, "Glocke"},
    {"Panel1", {482, 480, 287, 71}, true, "Lautstärke 50 %"},
    {"ListBox1", {497, 322, 84, 38}, false, nullptr},
};
// clang-format on

struct TimerCase
{
    const char* name;
    // In milliseconds, as QTimer counts: 1000 is one tick a second, 50 is twenty.
    int interval;
    bool running;
};

// The first two rows are the timers expected to run. The others must exist with their interval set
// but stand still, as no slot is playing yet.
const TimerCase timers[] = {
    {"TmrUhr", 1000, true},   {"Timer16", 50, true},    {"Timer1", 1000, false},  {"Timer2", 1000, false},
    {"Timer3", 1000, false},  {"Timer4", 1000, false},  {"Timer5", 1000, false},  {"Timer6", 1000, false},
    {"Timer7", 1000, false},  {"Timer8", 1000, false},  {"Timer9", 1000, false},  {"Timer10", 1000, false},
    {"Timer11", 1000, false}, {"Timer12", 1000, false}, {"Timer13", 1000, false}, {"Timer14", 1000, false},
    {"Timer15", 1000, false}, {"Timer18", 1000, false}, {"Timer19", 1000, false}, {"Timer20", 1000, false},
};

// Reads the caption from whichever of the three kinds of widget this is; each cast gives null for
// a wrong type and the next one is tried.
QString textOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* display = qobject_cast<TRasterLab*>(widget)) {
        return display->text();
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return button->text();
    }
    // Any other widget yields an empty string, so a table row that expects text for one fails
    // instead of passing unnoticed.
    return {};
}

class Form1LayoutTest : public Form1Fixture
{
protected:
    void SetUp() override { createForm1(); }
};

TEST_F(Form1LayoutTest, EveryControlStandsAtItsPlaceWithItsStartState)
{
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        // Searches the window's whole tree of children, so a control is found even when it lies
        // inside another one.
        auto* widget = form1->findChild<QWidget*>(QString::fromLatin1(c.name));
        // Fatal, because the checks below dereference the pointer.
        ASSERT_NE(widget, nullptr);
        // The position is relative to the control's parent, as Qt gives it.
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        // QRect hands a width of -1 back unchanged, so the marker survives in the geometry.
        // Label8, for instance, is checked for height 13 but not for width.
        if (c.geometry.width() != any) {
            EXPECT_EQ(widget->width(), c.geometry.width());
        }
        if (c.geometry.height() != any) {
            EXPECT_EQ(widget->height(), c.geometry.height());
        }
        // isVisible would also depend on the window being shown; isHidden reports the control's
        // own state.
        EXPECT_EQ(!widget->isHidden(), c.visible);
        if (c.text) {
            // Read as UTF-8 because of the umlaut in the volume switch's text.
            EXPECT_EQ(textOf(widget), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(Form1LayoutTest, TimersRunOnlyForTheClockAndTheSpectrum)
{
    for (const TimerCase& c : timers) {
        SCOPED_TRACE(c.name);
        // The clock and the spectrum are the window's; the slots' timers are the console's.
        auto* timer = form1->findChild<QTimer*>(QString::fromLatin1(c.name));
        // The window is asked first and the console second, so the table does not need to say
        // which of them owns a timer.
        if (!timer) {
            timer = console->findChild<QTimer*>(QString::fromLatin1(c.name));
        }
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), c.interval);
        EXPECT_EQ(timer->isActive(), c.running);
    }
}

TEST_F(Form1LayoutTest, WindowCaptionSizeAndPlaceBeforeTheFirstClockTick)
{
    // Has to come before the tick below, which replaces this caption. The blank at the end is part
    // of the comparison.
    EXPECT_EQ(form1->windowTitle(), QStringLiteral("Klangor 20.2.1 "));
    EXPECT_EQ(form1->size(), QSize(792, 566));
    EXPECT_EQ(form1->pos(), QPoint(0, 0));
    EXPECT_EQ(form1->palette().color(QPalette::Window), clBackground);
    EXPECT_EQ(form1->font().pixelSize(), 11);
    EXPECT_FALSE(form1->windowIcon().isNull());

    tick(controlOf<QTimer>(*form1, "TmrUhr"));
    // Compares the beginning alone, including the four blanks, and leaves open what follows them.
    EXPECT_TRUE(form1->windowTitle().startsWith(QStringLiteral("Klangor 2.0    ")));
}

TEST_F(Form1LayoutTest, MarqueeShowsTheDateCentredAndStillAndTheSpectrumIsCovered)
{
    EXPECT_EQ(marquee()->text(), dateText(QDate::currentDate()));
    EXPECT_TRUE(marquee()->autoCenter());
    EXPECT_EQ(marquee()->scrollMode(), TRasterLab::rdsmOff);
    EXPECT_EQ(marquee()->dotSize(), 3);
    EXPECT_EQ(marquee()->scrollIncrement(), 10);
    EXPECT_EQ(marquee()->frameStyle(), TRasterLab::fsLowered);
    // A hidden panel would cover nothing, so its visibility is checked before its place.
    EXPECT_FALSE(controlOf<QFrame>(*form1, "Panel2")->isHidden());
    // The panel lies over the paint box.
    EXPECT_TRUE(controlOf<QFrame>(*form1, "Panel2")
                    ->geometry()
                    .contains(controlOf<klangor::spectrum::SpectrumPaintBox>(*form1, "SpectrumPaintbox")->geometry()));
    // Qt paints siblings in the order of the parent's child list, later ones on top. The panel
    // therefore has to come after the paint box; containing its rectangle alone would not hide it.
    EXPECT_GT(form1->children().indexOf(controlOf<QFrame>(*form1, "Panel2")),
              form1->children().indexOf(controlOf<klangor::spectrum::SpectrumPaintBox>(*form1, "SpectrumPaintbox")));
}

TEST_F(Form1LayoutTest, CountdownDisplaysAndGaugesStartEmpty)
{
    for (int n = 1; n <= TForm1::slotCount; ++n) {
        SCOPED_TRACE(n);
        // The reference keeps the returned temporary alive until the end of the loop body.
        const SlotControls& slot = slotControls(*form1, n);
        EXPECT_EQ(slot.countdownDisplay->dotSize(), 1);
        EXPECT_EQ(slot.countdownDisplay->scrollIncrement(), 1);
        EXPECT_TRUE(slot.countdownDisplay->autoHeight());
        EXPECT_EQ(slot.countdownDisplay->frameStyle(), TRasterLab::fsNone);
        EXPECT_EQ(slot.gauge->progress(), 0);
        EXPECT_EQ(slot.gauge->maxValue(), 300);
        // Handle 0 means that no stream is loaded. This holds for slots 1 to 3 as well, since
        // their files were not found.
        EXPECT_EQ(console->slot(n).stream, 0u);
    }
}

TEST_F(Form1LayoutTest, VolumeSwitchHornButtonAndPlaylistStore)
{
    EXPECT_EQ(controlOf<SwitchPanel>(*form1, "Panel1")->color(), QColor(192, 220, 192));
    EXPECT_TRUE(controlOf<SwitchPanel>(*form1, "Panel1")->singleLineBorder());
    EXPECT_EQ(SwitchPanel::innerBorderWidth, 10);
    EXPECT_FALSE(controlOf<HoldButton>(*form1, "BitBtn23")->icon().isNull());
    // One line for each slot, counting those without a jingle, so that a line's index is the slot
    // number minus 1.
    EXPECT_EQ(console->playlist().count(), 9);
    // Compares pointers: the list has to show the console's own model, so that changes to the
    // playlist reach it without copying.
    EXPECT_EQ(controlOf<QListView>(*form1, "ListBox1")->model(), console->playlistModel());
}

TEST_F(Form1LayoutTest, MissingDefaultJinglesLeaveSlotsOneToThreeEmptyAndDisabled)
{
    const QString missing
        = QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(klangor::audio::ERROR_FILEOPEN);
    // Exactly three messages, one for each default jingle, so one failed load does not keep the
    // next from being tried. The extra parentheses protect the commas of the list from the macro.
    EXPECT_EQ(messageTexts(), (std::vector<QString>{missing, missing, missing}));
    for (int n = 1; n <= TForm1::slotCount; ++n) {
        SCOPED_TRACE(n);
        // Slots 4 to 9 stay enabled although they are empty too; it is the failed load that
        // disables a button, not the lack of a stream.
        EXPECT_EQ(slotControls(*form1, n).play->isEnabled(), n > 3);
    }
    const QString folder = programFolder();
    // The paths remain in the playlist even though the files could not be opened, while slots
    // without a default jingle hold three dots. The folder must end in a slash, because the names
    // are appended directly.
    EXPECT_EQ(console->playlist().lines(),
              (QStringList{folder + "Reiten - Star Wars (Einmarsch).mp3", folder + "Reiten - Fanfahre.mp3",
                           folder + "Reiten - Frei Weg (Galopp).mp3", "...", "...", "...", "...", "...", "..."}));
    // The error box was not needed.
    EXPECT_EQ(errorBoxesCreated, 0);
}

} // namespace
