// The settings window on the console model with the real engine (no-output device, clock advanced by the test) and
// a real main window beside it.
#include "app/startup.h"
#include "audio/engine/manual_clock.h"
#include "console/jingleconsole.h"
#include "console/programfolder.h"
#include "dialogs/tform10.h"
#include "mainwindow/form1controls.h"
#include "mainwindow/switchpanel.h"
#include "mainwindow/tform1.h"
#include "settings/tform2.h"
#include "support/drops.h"
#include "support/scripteddialogs.h"
#include "support/specialfiles/special_files.h"
#include "support/testsounds.h"
#include "widgets/holdbutton.h"
#include "widgets/tgauge.h"
#include "widgets/trasterlab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

// Kept outside the unnamed namespace on purpose: GoogleTest finds PrintTo by argument-dependent
// lookup, and QString belongs to the global namespace. Without this overload a failing comparison
// would print a QString as a container of separate characters.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using klangor::audio::Handle;

// Held as a prefix, not as a whole message: the real text goes on after it, for instance with
// "(Error code: 3)", so creatingFailures() compares with startsWith.
const QString creatingFailed = QStringLiteral("Error creating stream!");

// A file that cannot be opened gives the marker "<unreadable>" instead of an empty array, so a
// comparison can tell a missing file from an empty one and shows the reason in its output.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function but not the
// calling test, which carries on with the failure already recorded.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

// Ends every line with CR LF, the last one too, so an empty list gives no bytes at all. The
// conversion is to Latin-1, which cannot hold characters beyond it; a test that needs such
// characters must build its bytes with toUtf8 instead.
QByteArray crlfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toLatin1() + "\r\n";
    }
    return out;
}

// One row of the settings window's slot table, found by its controls' names.
struct SettingsRow
{
    QLabel* number;
    QPushButton* choose;
    QLabel* title;
};

// Maps a slot number from 1 to 9 to its three controls. The lookup goes through a table because
// the control names follow no formula: n = 4 gives Label12, BitBtn4 and Label4, while n = 8 gives
// Label23, BitBtn23 and Label24.
SettingsRow settingsRow(const QWidget& form2, int n)
{
    // Ordered by slot, so the position in the table is the slot number less one. The columns are
    // number label, choose button and title label, in the order of the members of SettingsRow.
    static const char* const names[][3] = {
        {"Label14", "BitBtn1", "Label1"}, {"Label13", "BitBtn2", "Label2"},   {"Label15", "BitBtn3", "Label3"},
        {"Label12", "BitBtn4", "Label4"}, {"Label17", "BitBtn5", "Label5"},   {"Label18", "BitBtn6", "Label6"},
        {"Label16", "BitBtn7", "Label7"}, {"Label23", "BitBtn23", "Label24"}, {"Label25", "BitBtn24", "Label26"},
    };
    const auto& row = names[n - 1];
    return {controlOf<QLabel>(form2, row[0]), controlOf<QPushButton>(form2, row[1]), controlOf<QLabel>(form2, row[2])};
}

// Everything of one slot that either window shows or keeps.
struct SlotView
{
    // 0 stands for a slot without an open stream, either because no file is assigned or because
    // its file could not be opened.
    Handle stream;
    // The first three come from the main window and settingsTitle from the settings window, so a
    // test notices when the two windows disagree about a slot.
    QString title, totalLabel, countdown, settingsTitle;
    bool playEnabled, playing;
    // Both in whole seconds: a file of 75.2 seconds gives 75.
    int total, gaugeMax;
    // Compares member by member, which lets a test say "nothing else changed" by comparing whole
    // snapshots. A member added to the struct joins those comparisons by itself.
    bool operator==(const SlotView&) const = default;
};

// Found by argument-dependent lookup in this unnamed namespace, where SlotView lives. Without it
// GoogleTest would print a differing snapshot as raw bytes.
void PrintTo(const SlotView& v, std::ostream* os)
{
    *os << "{stream " << v.stream << ", '" << v.title.toStdString() << "', '" << v.totalLabel.toStdString() << "', '"
        << v.countdown.toStdString() << "', settings '" << v.settingsTitle.toStdString() << "', play "
        << (v.playEnabled ? "enabled" : "disabled") << (v.playing ? ", playing" : "") << ", total " << v.total
        << ", gauge max " << v.gaugeMax << "}";
}

// The members build a running program in the order of their declaration: dialogs with prepared
// answers, clock, engine, console, main window, start-up, settings window. Each later part uses
// earlier ones, and destruction runs the other way round, so the windows go before the console and
// the console before the engine. Moving a member can therefore break construction or teardown.
class SettingsWindow : public ::testing::Test
{
protected:
    // The body runs after all members are initialised, start-up included. Messages raised until
    // then, such as those about default jingles that are missing, are thus left out of what a test
    // counts.
    SettingsWindow() { messagesAtStart = dialogs.messages().size(); }

    // Gathers a slot from three places: the console model, the main window's controls and the
    // settings window's row. The values are listed in the order of SlotView's members, so the two
    // must be changed together.
    SlotView view(int n) const
    {
        const SlotControls& s = slotControls(form1, n);
        return {console.slot(n).stream,
                s.title->text(),
                s.totalLabel->text(),
                s.countdownDisplay->text(),
                settingsRow(form2, n).title->text(),
                s.play->isEnabled(),
                console.isPlaying(n),
                console.slot(n).total,
                s.gauge->maxValue()};
    }
    // Indexed by slot number, so element 0 is unused.
    std::array<SlotView, 10> views() const
    {
        // The empty braces matter: they give the unused element 0 fixed values, without which two
        // equal snapshots could compare as different.
        std::array<SlotView, 10> all{};
        for (int n = 1; n <= 9; ++n) {
            all[std::size_t(n)] = view(n);
        }
        return all;
    }

    // A WAV file of `seconds` in the test's folder; returns its path.
    QString wav(const QString& name, double seconds) const
    {
        // The name may contain a subfolder, as in "sounds/Tusch.wav"; the test creates that folder
        // beforehand.
        const QString path = dir.filePath(name);
        testsupport::writeSineWav(path, seconds);
        return path;
    }

    // Writes a playlist file and loads it through the load button.
    void loadPlaylist(const QByteArray& content)
    {
        // Uses the same file name on each call, so a later load in the same test overwrites the
        // earlier file.
        const QString path = dir.filePath("load.lst");
        writeFile(path, content);
        // The answer has to be queued before the click, because the click runs the dialog and
        // takes the answer at once.
        dialogs.queueOpenFileName(path);
        controlOf<QPushButton>(form2, "BitBtn8")->click();
    }

    // Saves through the save button into the test's folder and returns what was written.
    QByteArray savePlaylist()
    {
        // A save made here has the same effects as the operator's: it raises the number proposed
        // for the next list, moves the starting folder of the next dialog and becomes the playlist
        // file of the page shown.
        const QString path = dir.filePath("saved.lst");
        dialogs.queueSaveFileName(path);
        controlOf<QPushButton>(form2, "BitBtn9")->click();
        return readFile(path);
    }

    // Leaves out the first messagesAtStart entries, which belong to start-up, and returns copies
    // of the texts in the order in which they appeared.
    std::vector<QString> messagesSinceStart() const
    {
        std::vector<QString> texts;
        for (std::size_t i = messagesAtStart; i < dialogs.messages().size(); ++i) {
            texts.push_back(dialogs.messages()[i].text);
        }
        return texts;
    }
    // Counts failed attempts to open a sound file since the test began. Other reports, such as
    // those about playlists, do not start with the prefix and are left out.
    int creatingFailures() const
    {
        int count = 0;
        for (const QString& text : messagesSinceStart()) {
            count += text.startsWith(creatingFailed) ? 1 : 0;
        }
        return count;
    }

    // Declared first and so removed last, after the windows, the console and the engine that work
    // with files in it have been destroyed.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // Built from `dialogs`, so it must come after it, and before the windows, whose dialogs are to
    // be answered from the queue.
    ScopedDialogSeam seam{dialogs};
    // Shared because both sides need it: the engine reads the time from it, and a test moves that
    // time on with Advance().
    std::shared_ptr<klangor::audio::ManualClock> clock = std::make_shared<klangor::audio::ManualClock>();
    // Without an output device and with the clock in the test's hands, playback time does not
    // depend on the machine or on how long a test takes.
    std::unique_ptr<klangor::audio::Engine> engine
        = klangor::audio::createEngine({.manualClock = clock, .nullOutput = true});
    JingleConsole console{*engine};
    // Must stand before `started`: the callback given to startUp may set this pointer, and a
    // declaration further down would run its initialiser afterwards and put nullptr back. Being a
    // child of the main window, the box is deleted by Qt together with form1, so nothing here
    // deletes it.
    TForm10* errorBox = nullptr; // a child of the main window
    TForm1 form1{console};
    // A member and not a statement in the constructor body, so that start-up runs after form1 is
    // built but before form2 is. The settings window copies the jingle names from the main window
    // when it is created, and these must be there by then.
    bool started = startUp(console, form1, [this](TForm1& mainWindow) -> TForm10& {
        // Creates the error box on the first request and hands out the same one afterwards.
        if (!errorBox) {
            errorBox = new TForm10(&mainWindow);
        }
        return *errorBox;
    });
    TForm2 form2{console, &form1};
    std::size_t messagesAtStart = 0;
};

// --- the window -------------------------------------------------------------------------------------------------

struct Placement
{
    const char* name;
    // Object name of the direct parent. The position in `geometry` is relative to that parent, not
    // to the window.
    const char* parent;
    QRect geometry; // an empty size: only the position is fixed (a label sized to its text)
};

// Walks a table of control names and checks parent, position and, where one is given, size. Moving
// a control into another group box fails here even if it stays at the same place on the screen,
// because parent and relative position are both compared.
TEST_F(SettingsWindow, EveryControlSitsWhereTheLayoutPutsIt)
{
    EXPECT_EQ(form2.windowTitle(), "Klangor Einstellungen");
    EXPECT_EQ(form2.size(), QSize(792, 566));
    EXPECT_EQ(form2.pos(), QPoint(0, 0));
    EXPECT_TRUE(form2.isWindow());
    EXPECT_EQ(form2.palette().color(QPalette::Window), form2.palette().color(QPalette::Button));

    // BitBtn17 and BitBtn20 lie almost on top of each other, at x = 64 and 63, because they are
    // the on and off buttons of the horn and one of them is hidden while the other shows.
    const Placement placements[] = {
        {"GroupBox2", "Form2", {8, 8, 377, 550}},       {"GroupBox1", "Form2", {400, 8, 376, 148}},
        {"GroupBox4", "Form2", {398, 166, 377, 84}},    {"GroupBox3", "Form2", {399, 261, 376, 297}},
        {"Label14", "GroupBox2", {8, 40, 0, 0}},        {"Label13", "GroupBox2", {8, 110, 0, 0}},
        {"Label15", "GroupBox2", {8, 168, 0, 0}},       {"Label12", "GroupBox2", {8, 226, 0, 0}},
        {"Label17", "GroupBox2", {8, 284, 0, 0}},       {"Label18", "GroupBox2", {8, 343, 0, 0}},
        {"Label16", "GroupBox2", {8, 404, 0, 0}},       {"Label23", "GroupBox2", {8, 463, 0, 0}},
        {"Label25", "GroupBox2", {8, 522, 0, 0}},       {"BitBtn1", "GroupBox2", {24, 16, 55, 55}},
        {"BitBtn2", "GroupBox2", {24, 74, 55, 55}},     {"BitBtn3", "GroupBox2", {24, 132, 55, 55}},
        {"BitBtn4", "GroupBox2", {24, 190, 55, 55}},    {"BitBtn5", "GroupBox2", {24, 248, 55, 55}},
        {"BitBtn6", "GroupBox2", {24, 307, 55, 55}},    {"BitBtn7", "GroupBox2", {24, 367, 55, 55}},
        {"BitBtn23", "GroupBox2", {24, 426, 55, 55}},   {"BitBtn24", "GroupBox2", {24, 485, 55, 55}},
        {"Label1", "GroupBox2", {104, 58, 233, 0}},     {"Label2", "GroupBox2", {104, 116, 233, 0}},
        {"Label3", "GroupBox2", {104, 174, 233, 0}},    {"Label4", "GroupBox2", {104, 232, 233, 0}},
        {"Label5", "GroupBox2", {104, 290, 233, 0}},    {"Label6", "GroupBox2", {104, 349, 233, 0}},
        {"Label7", "GroupBox2", {104, 409, 193, 0}},    {"Label24", "GroupBox2", {104, 468, 193, 0}},
        {"Label26", "GroupBox2", {104, 527, 193, 0}},   {"BitBtn8", "GroupBox2", {303, 407, 55, 55}},
        {"BitBtn9", "GroupBox2", {303, 487, 55, 55}},   {"BitBtn12", "GroupBox1", {43, 32, 55, 55}},
        {"BitBtn11", "GroupBox1", {171, 32, 55, 55}},   {"BitBtn10", "GroupBox1", {289, 32, 55, 55}},
        {"BitBtn22", "GroupBox4", {176, 20, 55, 55}},   {"BitBtn21", "GroupBox4", {296, 20, 55, 55}},
        {"Label20", "GroupBox3", {40, 27, 291, 0}},     {"Label21", "GroupBox3", {67, 58, 0, 0}},
        {"Label22", "GroupBox3", {192, 58, 0, 0}},      {"TrackBar1", "GroupBox3", {76, 79, 45, 129}},
        {"TrackBar2", "GroupBox3", {204, 79, 45, 129}}, {"BitBtn13", "GroupBox3", {124, 87, 55, 55}},
        {"BitBtn14", "GroupBox3", {124, 144, 55, 54}},  {"BitBtn15", "GroupBox3", {255, 90, 55, 55}},
        {"BitBtn16", "GroupBox3", {255, 147, 55, 55}},  {"BitBtn17", "GroupBox3", {64, 224, 75, 55}},
        {"BitBtn20", "GroupBox3", {63, 224, 75, 55}},   {"BitBtn18", "GroupBox3", {160, 224, 75, 55}},
        {"BitBtn19", "GroupBox3", {256, 224, 75, 55}},  {"SoundButton", "GroupBox4", {56, 20, 55, 55}},
        {"MidiButton", "GroupBox4", {116, 20, 55, 55}}, {"ReportButton", "GroupBox4", {235, 20, 57, 55}},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        // Searches the whole tree below the window and expects exactly one match, so a name used
        // twice is caught as well as one that is missing. The ASSERT also guards the call of
        // front() on an empty list.
        const auto found = form2.findChildren<QWidget*>(p.name);
        ASSERT_EQ(found.size(), 1);
        const QWidget* w = found.front();
        EXPECT_EQ(w->parentWidget()->objectName(), p.parent);
        EXPECT_EQ(w->pos(), p.geometry.topLeft());
        // Width and height are checked separately because a zero leaves just that one open: Label1
        // with {104, 58, 233, 0} must be 233 wide but may have any height, and Label14 with {8,
        // 40, 0, 0} is checked for its position alone.
        if (p.geometry.width() > 0) {
            EXPECT_EQ(w->width(), p.geometry.width());
        }
        if (p.geometry.height() > 0) {
            EXPECT_EQ(w->height(), p.geometry.height());
        }
    }
}

// The blanks at both ends of the group titles belong to the texts, so trimming them would fail
// here.
TEST_F(SettingsWindow, TextsAreTheProgramsOwn)
{
    EXPECT_EQ(controlOf<QGroupBox>(form2, "GroupBox2")->title(), " Musik einstellen ");
    EXPECT_EQ(controlOf<QGroupBox>(form2, "GroupBox1")->title(), " Beenden ");
    EXPECT_EQ(controlOf<QGroupBox>(form2, "GroupBox4")->title(), " Info ");
    EXPECT_EQ(controlOf<QGroupBox>(form2, "GroupBox3")->title(), " Signalglocke / Hupe ");
    EXPECT_EQ(controlOf<QLabel>(form2, "Label10")->text(), "PC herunterfahren");
    EXPECT_EQ(controlOf<QLabel>(form2, "Label11")->text(), "Klangor beenden");
    EXPECT_EQ(controlOf<QLabel>(form2, "Label19")->text(), "zurück zur Box");
    EXPECT_EQ(controlOf<QLabel>(form2, "Label21")->text(), "Volumen");
    EXPECT_EQ(controlOf<QLabel>(form2, "Label22")->text(), "Tonfrequenz");
    EXPECT_EQ(controlOf<QLabel>(form2, "Label20")->text(),
              "Um die Hupe verwenden zu können, setzten Sie den Hacken und stellen Sie die "
              "Tonhöhe und die Lautstärke ggf. nach.");
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(settingsRow(form2, n).number->text(), QString::number(n));
        EXPECT_TRUE(settingsRow(form2, n).number->font().bold());
    }
}

TEST_F(SettingsWindow, CreationCopiesTheDefaultJinglesNamesAndStartsTheNumbering)
{
    // The first three slots are compared with the main window and not with fixed names, since the
    // copying is what counts; slots 4 to 9 have no default jingle and show the placeholder.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(settingsRow(form2, n).title->text(), slotControls(form1, n).title->text());
    }
    for (int n = 4; n <= 9; ++n) {
        EXPECT_EQ(settingsRow(form2, n).title->text(), "...");
    }
    // The number proposed for the next saved playlist, which starts at 1 and goes up with
    // completed saves.
    EXPECT_EQ(form2.liste(), 1);
}

TEST_F(SettingsWindow, ButtonsOpenTheirWindowsAndTheBackButtonHides)
{
    QWidget form10, form3, form4, form5, sound, midi, report;
    form2.setWindows(&form10, &form3, &form4, &form5);
    form2.setSoundWindow(&sound);
    form2.setMidiWindow(&midi);
    // isHidden() works here although form2 is not on the screen yet: it tells whether the button
    // itself was hidden, whereas isVisible() would be false for any child of a window not shown.
    EXPECT_TRUE(controlOf<QPushButton>(form2, "ReportButton")->isHidden()) << "no report window, no button";
    form2.setReportWindow(&report);
    const std::pair<QPushButton*, QWidget*> buttons[] = {
        {controlOf<QPushButton>(form2, "BitBtn11"), &form10},    {controlOf<QPushButton>(form2, "BitBtn21"), &form3},
        {controlOf<QPushButton>(form2, "BitBtn22"), &form4},     {controlOf<QPushButton>(form2, "BitBtn12"), &form5},
        {controlOf<QPushButton>(form2, "SoundButton"), &sound},  {controlOf<QPushButton>(form2, "MidiButton"), &midi},
        {controlOf<QPushButton>(form2, "ReportButton"), &report}};
    // The window has to be shown first, or the checks below that it stays open beneath the others
    // could not hold.
    form2.show();
    for (const auto& [button, window] : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        button->click();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(form2.isVisible()); // stays open beneath
    }
    controlOf<QPushButton>(form2, "BitBtn10")->click();
    EXPECT_FALSE(form2.isVisible());
}

// --- choosing a file for a slot ---------------------------------------------------------------------------------

TEST_F(SettingsWindow, CancellingTheFileDialogChangesNothing)
{
    // An empty file name is how a cancelled dialog answers. Snapshot and playlist lines are both
    // compared, because a slot's line could change without any control showing it.
    const auto before = views();
    const QStringList lines = console.playlist().lines();
    dialogs.queueOpenFileName({});
    settingsRow(form2, 5).choose->click();
    EXPECT_EQ(views(), before);
    EXPECT_EQ(console.playlist().lines(), lines);
    EXPECT_TRUE(messagesSinceStart().empty());
}

TEST_F(SettingsWindow, AFileForSlot4ChangesOnlySlot4)
{
    // The length of 75.2 seconds is above a minute and not a whole number, so the test covers both
    // the split into minutes and the dropping of the fraction: 75 seconds, shown as 01:15.
    const QString path = wav("Fanfare 4.wav", 75.2);
    const auto before = views();
    dialogs.queueOpenFileName(path);
    settingsRow(form2, 4).choose->click();

    ASSERT_EQ(dialogs.openRequests().size(), 1u);
    // No file has been chosen yet, so the dialog starts in the program's folder.
    EXPECT_EQ(dialogs.openRequests()[0].dirOrProposedPath, programFolder());
    EXPECT_EQ(dialogs.openRequests()[0].filter, "Sound-Dateien (wav, mp3) (*.wav *.mp3)");

    const auto after = views();
    for (int n = 1; n <= 9; ++n) {
        if (n != 4) {
            EXPECT_EQ(after[std::size_t(n)], before[std::size_t(n)]) << "slot " << n;
        }
    }
    EXPECT_NE(after[4].stream, 0u);
    EXPECT_EQ(after[4].title, "Fanfare 4.wav");
    EXPECT_EQ(after[4].settingsTitle, "Fanfare 4.wav");
    EXPECT_EQ(after[4].totalLabel, "01:15");
    EXPECT_EQ(after[4].countdown, "01:15");
    EXPECT_EQ(after[4].gaugeMax, 75);
    EXPECT_EQ(console.playlist().lines().value(3), path);
    EXPECT_TRUE(messagesSinceStart().empty());
}

TEST_F(SettingsWindow, AFileThatCannotBeOpenedDisablesOnlyThatSlotsPlayButton)
{
    // A good file goes in first so that there is a title to keep. The failed choice then frees the
    // stream and disables the play button, but leaves both titles at "good.wav", while the
    // playlist already names the new file.
    const QString good = wav("good.wav", 2.2);
    dialogs.queueOpenFileName(good);
    settingsRow(form2, 3).choose->click();
    // Taken after the good file was loaded, so the comparison covers just the effect of the bad
    // one.
    const auto before = views();

    const QString bad = dir.filePath("not a sound.wav");
    writeFile(bad, "RIFF but nothing else");
    dialogs.queueOpenFileName(bad);
    settingsRow(form2, 3).choose->click();

    const auto after = views();
    for (int n = 1; n <= 9; ++n) {
        if (n != 3) {
            EXPECT_EQ(after[std::size_t(n)], before[std::size_t(n)]) << "slot " << n;
        }
    }
    EXPECT_FALSE(after[3].playEnabled);
    EXPECT_EQ(after[3].stream, 0u);
    EXPECT_EQ(after[3].title, "good.wav");
    EXPECT_EQ(after[3].settingsTitle, "good.wav");
    EXPECT_EQ(console.playlist().lines().value(2), bad);
    EXPECT_EQ(creatingFailures(), 1);
}

TEST_F(SettingsWindow, KeysNeverReachASlotThroughThisWindow)
{
    // A file of several seconds in slot 4 makes the check meaningful: if the key reached the slot,
    // there would be something to play.
    dialogs.queueOpenFileName(wav("four.wav", 5.2));
    settingsRow(form2, 4).choose->click();
    form2.show();

    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, 13, 0, 0, "4");
    // Sent straight to the choose button and to the window, so the result does not depend on which
    // widget has the keyboard focus.
    QApplication::sendEvent(settingsRow(form2, 4).choose, &four);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
    QApplication::sendEvent(&form2, &escape);

    EXPECT_FALSE(console.isPlaying(4));
}

TEST_F(SettingsWindow, ASoundDroppedOnAChooseButtonOrTitleGoesIntoThatSlotAndAPlaylistAnywhereIsLoaded)
{
    // Drops are delivered to the window, not to the control, so the centre of the control is
    // converted to the window's coordinates. The window then has to find the slot from that
    // position.
    auto inWindow = [this](QWidget* w) { return w->mapTo(&form2, w->rect().center()); };
    dropFiles(form2, inWindow(settingsRow(form2, 5).choose), {wav("five.wav", 2.2)});
    // Two files on one title: the first goes into slot 9, and the second leads to a single
    // message, whose owner must be this window.
    dropFiles(form2, inWindow(settingsRow(form2, 9).title), {wav("nine.wav", 3.2), wav("more.wav", 1.2)});
    EXPECT_EQ(view(5).settingsTitle, "five.wav");
    EXPECT_EQ(view(5).title, "five.wav");
    EXPECT_EQ(view(9).settingsTitle, "nine.wav");
    const auto messages = messagesSinceStart();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Nur die erste der abgelegten Dateien")) << messages[0].toStdString();
    EXPECT_EQ(dialogs.messages().back().owner, &form2);

    // Dropped on a slider, which belongs to no slot, to show that a playlist is accepted there
    // too. Its one line fills slot 1 and clears slots 2 to 7, so slot 5 falls back to the
    // placeholder while slot 9 keeps its file.
    const QString list = dir.filePath("dropped.lst");
    writeFile(list, crlfLines({wav("one.wav", 1.2)}));
    dropFiles(form2, inWindow(controlOf<QSlider>(form2, "TrackBar1")), {list});
    EXPECT_EQ(view(1).settingsTitle, "one.wav");
    EXPECT_EQ(view(5).settingsTitle, "...");
    EXPECT_EQ(view(9).settingsTitle, "nine.wav");
    EXPECT_EQ(messagesSinceStart().size(), 1u);
}

// --- playlists --------------------------------------------------------------------------------------------------

TEST_F(SettingsWindow, SaveAfterStartWritesTheDefaultJinglesAndSixEmptySlots)
{
    const QString folder = programFolder();
    // The lines come from the assigned paths and not from open streams: the three default jingles
    // are written although their files are missing here. Slots without a file are written as "..."
    // so that the lines keep their slot numbers.
    const QByteArray expected
        = crlfLines({folder + "Reiten - Star Wars (Einmarsch).mp3", folder + "Reiten - Fanfahre.mp3",
                     folder + "Reiten - Frei Weg (Galopp).mp3", "...", "...", "...", "...", "...", "..."});
    EXPECT_EQ(savePlaylist(), expected);
}

TEST_F(SettingsWindow, SaveNamesAreNumberedPerCompletedSave)
{
    const QString folder = programFolder();
    const QString chosen = dir.path() + '/'; // where the first save went: the next ones start there
    dialogs.queueSaveFileName(dir.filePath("one.lst"));
    controlOf<QPushButton>(form2, "BitBtn9")->click();
    dialogs.queueSaveFileName({}); // cancelled
    controlOf<QPushButton>(form2, "BitBtn9")->click();
    dialogs.queueSaveFileName(dir.filePath("missing folder/three.lst")); // fails
    controlOf<QPushButton>(form2, "BitBtn9")->click();
    dialogs.queueSaveFileName(dir.filePath("four.lst"));
    controlOf<QPushButton>(form2, "BitBtn9")->click();
    // Cancelled, and there just to see which name is proposed after the second completed save.
    dialogs.queueSaveFileName({});
    controlOf<QPushButton>(form2, "BitBtn9")->click();

    std::vector<QString> proposed;
    for (const auto& request : dialogs.saveRequests()) {
        proposed.push_back(request.dirOrProposedPath);
        EXPECT_EQ(request.filter, "Playliste (*.lst)");
        EXPECT_EQ(request.defaultSuffix, "lst");
    }
    // The proposals run 1, 2, 2, 2, 3: the first save succeeds and moves the number to 2, the
    // cancelled and the failed one leave it there, and the fourth succeeds and moves it to 3. The
    // failed save does not change the starting folder either.
    EXPECT_EQ(
        proposed,
        (std::vector<QString>{folder + "KlangorListe1.lst", chosen + "KlangorListe2.lst", chosen + "KlangorListe2.lst",
                              chosen + "KlangorListe2.lst", chosen + "KlangorListe3.lst"}));
    EXPECT_EQ(form2.liste(), 3);

    // One message in total: the failed save reports, while the two cancelled dialogs stay silent.
    const auto messages = messagesSinceStart();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Die Playliste konnte nicht gespeichert werden:\r\n"
                                       + dir.filePath("missing folder/three.lst") + "\r\n"))
        << messages[0].toStdString();
}

// Run from its build folder, the program's dialogs start beside it; afterwards each starts where the operator last
// chose a sound file or a playlist, whichever dialog that was. A cancelled dialog chose nothing.
TEST_F(SettingsWindow, EachDialogStartsWhereTheOperatorLastChose)
{
    // Two folders, one for sounds and one for lists, make it visible which choice a later dialog
    // follows.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sounds") && QDir(dir.path()).mkpath("lists"));
    const QString sound = wav("sounds/Tusch.wav", 2.0);
    const QString list = dir.filePath("lists/Turnier.lst");
    writeFile(list, crlfLines({sound}));

    dialogs.queueOpenFileName({});
    settingsRow(form2, 2).choose->click();
    dialogs.queueOpenFileName(sound);
    settingsRow(form2, 2).choose->click();
    // The save dialogs in this test are cancelled, so they still record where they would have
    // started but change neither the folder nor the number, which stays at 1.
    dialogs.queueSaveFileName({});
    controlOf<QPushButton>(form2, "BitBtn9")->click();
    dialogs.queueOpenFileName(list);
    controlOf<QPushButton>(form2, "BitBtn8")->click();
    dialogs.queueOpenFileName({});
    settingsRow(form2, 3).choose->click();
    dialogs.queueSaveFileName({});
    controlOf<QPushButton>(form2, "BitBtn9")->click();

    std::vector<QString> opened;
    for (const auto& request : dialogs.openRequests()) {
        opened.push_back(request.dirOrProposedPath);
    }
    const QString program = programFolder();
    // Four open dialogs in order: the cancelled one leaves the program's folder for the second,
    // the chosen sound moves the third to "sounds/", and the chosen list moves the fourth to
    // "lists/". The two save dialogs in between follow the same folder.
    EXPECT_EQ(opened, (std::vector<QString>{program, program, dir.filePath("sounds/"), dir.filePath("lists/")}));
    ASSERT_EQ(dialogs.saveRequests().size(), 2u);
    EXPECT_EQ(dialogs.saveRequests()[0].dirOrProposedPath, dir.filePath("sounds/KlangorListe1.lst"));
    EXPECT_EQ(dialogs.saveRequests()[1].dirOrProposedPath, dir.filePath("lists/KlangorListe1.lst"));
}

// Takes the place of the system's write() and keeps its contract: -1 as the result and the reason
// in errno. The save code can therefore build its message from errno as with a real full disk.
ssize_t diskFullWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

// A full disk is named as such, in German as the program's own texts are, and neither the old file nor the
// numbering changes.
TEST_F(SettingsWindow, ASaveOnAFullDiskSaysSoAndKeepsTheOldFile)
{
    // The last line of the expected message is Qt's own translation, so the test needs Qt's German
    // catalogue installed and stops here without it.
    QTranslator german;
    ASSERT_TRUE(
        german.load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&german);
    const QString path = dir.filePath("full.lst");
    // The old content is written directly and before the calls are replaced, so it reaches the
    // disk.
    writeFile(path, "old\r\n");
    // Just the write call is replaced; fsync stays the real one. The click below then runs the
    // normal save path up to the first write.
    console.setPlaylistSaveCalls({&diskFullWrite, &::fsync});
    dialogs.queueSaveFileName(path);
    controlOf<QPushButton>(form2, "BitBtn9")->click();
    QCoreApplication::removeTranslator(&german);

    EXPECT_EQ(form2.liste(), 1);
    EXPECT_EQ(readFile(path), "old\r\n");
    EXPECT_EQ(messagesSinceStart(),
              std::vector<QString>{"Die Playliste konnte nicht gespeichert werden:\r\n" + path
                                   + "\r\nKein freier Speicherplatz auf dem Gerät vorhanden"});
}

TEST_F(SettingsWindow, TwelveLinesAssignNineSlotsAndAreAllWrittenBack)
{
    QStringList lines;
    for (int i = 1; i <= 12; ++i) {
        // Each file lasts a different time, so a mix-up of slots shows in the numbers: "Jingle
        // 4.wav" lasts 4.2 seconds and must give a total of 4 and the label 00:04.
        lines << wav(QString("Jingle %1.wav").arg(i), i + 0.2);
    }
    const QByteArray content = crlfLines(lines);
    loadPlaylist(content);

    ASSERT_EQ(dialogs.openRequests().size(), 1u);
    EXPECT_EQ(dialogs.openRequests()[0].dirOrProposedPath, programFolder());
    EXPECT_EQ(dialogs.openRequests()[0].filter, "Playliste (*.lst)");
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const SlotView v = view(n);
        EXPECT_NE(v.stream, 0u);
        EXPECT_EQ(v.title, QString("Jingle %1.wav").arg(n));
        EXPECT_EQ(v.settingsTitle, v.title);
        EXPECT_EQ(v.total, n);
        EXPECT_EQ(v.gaugeMax, n);
        // One digit is enough here, as n does not go beyond 9.
        EXPECT_EQ(v.totalLabel, QString("00:0%1").arg(n));
        EXPECT_EQ(v.countdown, v.totalLabel); // never the time left of the slot's file before
        EXPECT_TRUE(v.playEnabled);
    }
    EXPECT_EQ(console.playlist().lines(), lines);
    EXPECT_EQ(creatingFailures(), 0);
    EXPECT_EQ(savePlaylist(), content);
}

TEST_F(SettingsWindow, ThreeLinesClearSlots4To7AndLeave8And9)
{
    // Fills one slot that a short list clears, slot 4, and the two that it leaves alone, 8 and 9.
    for (const int n : {4, 8, 9}) {
        dialogs.queueOpenFileName(wav(QString("old %1.wav").arg(n), 5.2));
        settingsRow(form2, n).choose->click();
    }
    const SlotView slot8 = view(8), slot9 = view(9);
    const QByteArray content = crlfLines({wav("a.wav", 1.2), wav("b.wav", 2.2), wav("c.wav", 3.2)});
    loadPlaylist(content);

    EXPECT_EQ(view(3).title, "c.wav");
    EXPECT_EQ(view(3).settingsTitle, "c.wav");
    EXPECT_EQ(view(3).total, 3);
    for (int n = 4; n <= 7; ++n) {
        SCOPED_TRACE(n);
        const SlotView v = view(n);
        EXPECT_EQ(v.stream, 0u);
        EXPECT_EQ(v.title, "...");
        EXPECT_EQ(v.totalLabel, "00:00");
        EXPECT_EQ(v.settingsTitle, "...");
    }
    EXPECT_EQ(view(4).countdown, "00:00"); // not the time of the file the slot had before
    EXPECT_EQ(view(8), slot8);
    EXPECT_EQ(view(9), slot9);
    EXPECT_EQ(creatingFailures(), 0);
    // Saving writes the three lines that were loaded and nothing for slots 8 and 9, although these
    // still hold their files: the saved list follows the playlist's lines, not the streams.
    EXPECT_EQ(savePlaylist(), content);
}

TEST_F(SettingsWindow, LoadingStopsAndFreesTheStreamsItReplacesOrClears)
{
    // Slot 1 will get a new file and slot 5 will be cleared, the two ways in which a load gives up
    // a stream. The files last 30 seconds so that both are still playing when the list is loaded.
    for (const int n : {1, 5}) {
        dialogs.queueOpenFileName(wav(QString("long %1.wav").arg(n), 30.0));
        settingsRow(form2, n).choose->click();
        console.playClick(n);
        ASSERT_TRUE(console.isPlaying(n));
    }
    // Kept before the load, because afterwards the slots hold other handles and the old streams
    // could not be asked for any more.
    const Handle old1 = console.slot(1).stream, old5 = console.slot(5).stream;
    clock->Advance(4410);
    loadPlaylist(crlfLines({wav("new 1.wav", 1.2)}));

    for (const auto& [n, old] : {std::pair{1, old1}, std::pair{5, old5}}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(console.isPlaying(n));
        EXPECT_TRUE(slotControls(form1, n).stop->isHidden());
        EXPECT_EQ(engine->ChannelIsActive(old), klangor::audio::ACTIVE_STOPPED);
        // Freeing a handle that is already gone returns false, so this call is the check itself:
        // true would mean that the load had left the stream allocated.
        EXPECT_FALSE(engine->StreamFree(old)) << "the old stream is still allocated";
    }
    EXPECT_EQ(view(1).title, "new 1.wav");
    EXPECT_EQ(console.slot(5).stream, 0u);
}

TEST_F(SettingsWindow, LinesThatFailReportOnceEachAndKeepTheirSlotsState)
{
    // Slot 8 gets a file beforehand to show what a failing line does to a slot that was in use;
    // the other failing lines meet slots without a stream.
    dialogs.queueOpenFileName(wav("old 8.wav", 8.2));
    settingsRow(form2, 8).choose->click();
    const auto before = views();
    const QByteArray content = crlfLines({wav("a.wav", 1.2), dir.filePath("missing.wav"), "", "...", wav("e.wav", 1.2),
                                          dir.path(), "x", dir.filePath("also missing.mp3")});
    loadPlaylist(content);

    // Of the eight lines, 1 and 5 open and 4 is the placeholder. The remaining five are a missing
    // file, an empty line, a folder, the bare name "x" and another missing file. An empty line
    // thus counts as a file that cannot be opened, unlike "...".
    EXPECT_EQ(creatingFailures(), 5) << "every line but \"...\", the mark of a slot without a file";
    for (const int n : {2, 3, 4, 6, 7}) {
        SCOPED_TRACE(n);
        const SlotView v = view(n);
        EXPECT_EQ(v.stream, 0u);
        EXPECT_EQ(v.title, "...");
        EXPECT_EQ(v.settingsTitle, "...");
        // A playlist load never changes a play button (slots 2 and 3 are disabled: their default jingles are
        // missing here).
        EXPECT_EQ(v.playEnabled, before[std::size_t(n)].playEnabled);
    }
    // Starts from the state before the load and changes the one member that may differ, so title,
    // times, gauge and play button of slot 8 are all checked to be as before.
    SlotView expected8 = before[8];
    expected8.stream = 0;
    EXPECT_EQ(view(8), expected8); // its texts stay, only the stream is gone
    EXPECT_EQ(savePlaylist(), content);
}

TEST_F(SettingsWindow, AnUnreadablePlaylistChangesNothing)
{
    dialogs.queueOpenFileName(wav("kept.wav", 2.2));
    settingsRow(form2, 2).choose->click();
    const auto before = views();
    const QStringList lines = console.playlist().lines();

    // Not created, so reading it must fail.
    const QString missing = dir.filePath("gone.lst");
    dialogs.queueOpenFileName(missing);
    controlOf<QPushButton>(form2, "BitBtn8")->click();

    EXPECT_EQ(views(), before);
    EXPECT_EQ(console.playlist().lines(), lines);
    const auto messages = messagesSinceStart();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Die Playliste konnte nicht gelesen werden:\r\n" + missing + "\r\n"))
        << messages[0].toStdString();
    // The earlier lines are still the ones that a save writes, so the failed load did not leave an
    // empty or half-read list behind.
    EXPECT_EQ(savePlaylist(), crlfLines(lines));
}

// A named pipe would hold the window until some other program writes into it: as a playlist and as a slot's sound
// file it is refused at once, and nothing changes but the report.
TEST_F(SettingsWindow, ANamedPipeIsRefusedAtOnceAsPlaylistAndAsSoundFile)
{
    dialogs.queueOpenFileName(wav("kept.wav", 2.2));
    settingsRow(form2, 2).choose->click();
    const auto before = views();
    const QStringList lines = console.playlist().lines();
    const QString pipe = dir.filePath("pipe.lst");
    // encodeName turns the Qt string into the bytes that the file system uses, as the C function
    // needs them.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        // Limits the wait to five seconds and remembers whether that time ran out. The block keeps
        // the watchdog alive just for the click, and fired() has to be asked before it ends.
        klangor::test::PipeWatchdog watchdog(pipe.toStdString(), std::chrono::seconds(5));
        dialogs.queueOpenFileName(pipe);
        controlOf<QPushButton>(form2, "BitBtn8")->click();
        EXPECT_FALSE(watchdog.fired()) << "loading the playlist waited on the pipe";
    }
    EXPECT_EQ(views(), before);
    EXPECT_EQ(console.playlist().lines(), lines);
    ASSERT_EQ(messagesSinceStart().size(), 1u);
    EXPECT_EQ(messagesSinceStart()[0],
              "Die Playliste konnte nicht gelesen werden:\r\n" + pipe
                  + "\r\nDas ist eine Pipe (FIFO), keine gewöhnliche Datei.");

    const QString soundPipe = dir.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(soundPipe).constData(), 0600), 0);
    {
        klangor::test::PipeWatchdog watchdog(soundPipe.toStdString(), std::chrono::seconds(5));
        dialogs.queueOpenFileName(soundPipe);
        settingsRow(form2, 2).choose->click();
        EXPECT_FALSE(watchdog.fired()) << "opening the sound file waited on the pipe";
    }
    // The refused pipe is treated like another sound file that cannot be opened: the stream of
    // "kept.wav" is given up, the play button is disabled and one error is reported.
    EXPECT_EQ(view(2).stream, 0u);
    EXPECT_FALSE(view(2).playEnabled);
    EXPECT_EQ(creatingFailures(), 1);
    EXPECT_TRUE(messagesSinceStart().back().endsWith("(Error code: 3)")) << messagesSinceStart().back().toStdString();
}

TEST_F(SettingsWindow, AUtf8PlaylistWithCharactersOutsideCp1252StaysUtf8)
{
    const QString path = wav(QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87 \xce\xa9.wav"), 3.2);
    // Built by hand because crlfLines() would lose these characters. The three leading bytes are
    // the UTF-8 byte order mark, and the save must write them again along with the same text.
    const QByteArray content = "\xEF\xBB\xBF" + path.toUtf8() + "\r\n";
    loadPlaylist(content);
    EXPECT_NE(console.slot(1).stream, 0u);
    EXPECT_EQ(view(1).settingsTitle, QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87 \xce\xa9.wav"));
    EXPECT_EQ(savePlaylist(), content);
}

struct BadInput
{
    // Shown through SCOPED_TRACE, so a failure inside the loop names the input that caused it.
    const char* name;
    QByteArray content;
};

TEST_F(SettingsWindow, BadPlaylistsLoadWithoutHarmAndSaveTheLinesAsRead)
{
    const QByteArray good = wav("good.wav", 1.2).toUtf8();
    // Two inputs contain zero bytes and therefore give their length, 9 and 4, since a plain
    // literal would end at the first zero. In the first of them the mark and the text are separate
    // literals because "a" is a hexadecimal digit and would otherwise be read as part of the
    // escape \xFE.
    const BadInput cases[] = {
        {"binary garbage", QByteArray("\x01\x7f\xff\xfe\x80\r\x90\n\x81\x8d")},
        {"invalid utf-8", "\xEF\xBB\xBF" + good + "\r\n\xff\xc3(\r\n\xe2\x82"},
        {"utf-16 odd byte count",
         QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0b",
                    9)},
        {"utf-16 mark only", "\xFE\xFF"},
        {"nul in the middle", good + QByteArray("\r\nx\0", 4) + good + "\r\n"},
        {"thousands of lines", QByteArray("C:\\Jingles\\x.mp3\r\n").repeated(5000)},
        {"very long line", good + "\r\n" + QByteArray(200000, 'y') + "\r\n"},
        {"missing files and folders", "/nonexistent/a.wav\r\n" + dir.path().toUtf8() + "\r\n/\r\n" + good + "\r\n"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture and the messages pile up, so failures are counted as a
        // difference. Streams from the case before may also still be in slots that a short list
        // does not touch.
        const int failuresBefore = creatingFailures();
        loadPlaylist(c.content);
        const QStringList lines = console.playlist().lines();
        EXPECT_EQ(lines, PlaylistStore::decode(c.content).lines);
        // Counts the slots left without a stream among the lines that have a slot, at most nine:
        // of the 5000 lines in one case just the first nine can fail. One report is expected for
        // each. This holds because no case contains a "..." line, which leaves a slot empty
        // without a report.
        int unopened = 0;
        // lines.size() is wider than int, and std::min needs both arguments to have one type.
        for (int n = 1; n <= std::min<int>(lines.size(), 9); ++n) {
            unopened += console.slot(n).stream == 0 ? 1 : 0;
        }
        EXPECT_EQ(creatingFailures() - failuresBefore, unopened);
        const QByteArray saved = savePlaylist();
        // Compares the decoded lines and not the bytes, as broken input need not come back in the
        // same encoding.
        EXPECT_EQ(PlaylistStore::decode(saved).lines, lines);
    }
}

// --- horn controls ----------------------------------------------------------------------------------------------

struct HornCase
{
    const char* name;
    int slider; // 1: loudness, 2: pitch
    int start;
    const char* button; // nullptr: the slider itself moves to `start`
    // Clicks on `button`, made after the slider was set to `start`; 0 when the slider alone is
    // tested.
    int presses;
    // Where the slider must stand at the end, which differs from the value: position 9500 of the
    // loudness slider means an amplitude of 23267.
    int position;
    double value; // Amplitude for slider 1, Frequency for slider 2
};

// Loudness is 32767 less the position and its buttons move by 500: from 10000, louder gives 9500
// and so 23267. Pitch is 1000 less the position with steps of 50, and the "higher" button lifts
// the result to at least 100: from 1000 one press gives 950 and 50, raised to 100; two give 900
// and 100; three give 850 and 150. Moving the pitch slider directly has no such floor, so 1000
// gives 0.
TEST_F(SettingsWindow, HornStepsAndSlidersFollowTheirArithmetic)
{
    const HornCase cases[] = {
        {"louder at 300 stops at the top", 1, 300, "BitBtn13", 1, 0, 32767.0},
        {"softer near the bottom stops there", 1, 32500, "BitBtn14", 1, 32767, 0.0},
        {"louder in the middle", 1, 10000, "BitBtn13", 1, 9500, 23267.0},
        {"lower at 980 stops at the bottom", 2, 980, "BitBtn16", 1, 1000, 0.0},
        {"higher from the bottom is floored", 2, 1000, "BitBtn15", 1, 950, 100.0},
        {"higher twice from the bottom", 2, 1000, "BitBtn15", 2, 900, 100.0},
        {"higher three times from the bottom", 2, 1000, "BitBtn15", 3, 850, 150.0},
        {"higher at the top runs no change", 2, 100, "BitBtn15", 1, 100, 900.0},
        {"the pitch slider has no floor", 2, 1000, nullptr, 0, 1000, 0.0},
        {"the loudness slider", 1, 1000, nullptr, 0, 1000, 31767.0},
    };
    for (const HornCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSlider* slider
            = c.slider == 1 ? controlOf<QSlider>(form2, "TrackBar1") : controlOf<QSlider>(form2, "TrackBar2");
        // A reference to the live field, which the horn keeps as an atomic; it is read after the
        // clicks, not here.
        const std::atomic<double>& field = c.slider == 1 ? console.horn().Amplitude : console.horn().Frequency;
        // Resets the horn so that no case starts from the one before. It also puts the sliders at
        // 800 and 500, which no case uses as its start: setValue() on an unchanged position emits
        // no signal, and the field would keep its old value.
        controlOf<QPushButton>(form2, "BitBtn18")->click();
        slider->setValue(c.start);
        if (c.button) {
            auto* button = form2.findChild<QPushButton*>(c.button);
            ASSERT_NE(button, nullptr);
            for (int i = 0; i < c.presses; ++i) {
                button->click();
            }
        }
        EXPECT_EQ(slider->value(), c.position);
        EXPECT_EQ(field.load(), c.value);
    }
}

TEST_F(SettingsWindow, ResetPutsTheHornDefaultsBackAfterAnyChange)
{
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar1")->value(), 800);
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar2")->value(), 500);
    controlOf<QSlider>(form2, "TrackBar1")->setValue(20000);
    controlOf<QPushButton>(form2, "BitBtn15")->click();
    controlOf<QPushButton>(form2, "BitBtn18")->click();
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar1")->value(), 800);
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar2")->value(), 500);
    // Not what the slider's formula gives, which would be 32767 - 800 = 31967. The reset has to
    // set the amplitude itself, and that value must outlast the slider's move to 800. For the
    // pitch both ways agree: 1000 - 500 = 500.
    EXPECT_EQ(console.horn().Amplitude.load(), 32000.0);
    EXPECT_EQ(console.horn().Frequency.load(), 500.0);
}

TEST_F(SettingsWindow, SlidersHaveTheirMinimumAtTheTopAndLongThumbs)
{
    for (QSlider* slider : {controlOf<QSlider>(form2, "TrackBar1"), controlOf<QSlider>(form2, "TrackBar2")}) {
        EXPECT_EQ(slider->orientation(), Qt::Vertical);
        // A vertical slider normally has its minimum at the bottom. Inverted, it is at the top, so
        // pushing the thumb up lowers the position and makes the horn louder or higher.
        EXPECT_TRUE(slider->invertedAppearance());
        EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
        EXPECT_EQ(slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider), 30);
    }
    // These ranges bound the formulas: the amplitude runs from 32767 down to 0 and the frequency
    // from 900 down to 0.
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar1")->minimum(), 0);
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar1")->maximum(), 32767);
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar2")->minimum(), 100);
    EXPECT_EQ(controlOf<QSlider>(form2, "TrackBar2")->maximum(), 1000);
}

TEST_F(SettingsWindow, OnAndOffShowTheBellAndArmTheTestButton)
{
    // In this order: on button hidden, off button hidden, test button enabled, bell in the main
    // window hidden. isHidden() is used because neither window is shown in this test.
    auto state = [this] {
        return std::tuple{controlOf<QPushButton>(form2, "BitBtn17")->isHidden(),
                          controlOf<QPushButton>(form2, "BitBtn20")->isHidden(),
                          controlOf<QPushButton>(form2, "BitBtn19")->isEnabled(),
                          controlOf<HoldButton>(form1, "BitBtn23")->isHidden()};
    };
    // Switched off at first: the on button shows, the off button and the bell are hidden and the
    // test button is disabled. Switching on flips all four, and switching off must bring back
    // exactly this state.
    EXPECT_EQ(state(), std::tuple(false, true, false, true));
    controlOf<QPushButton>(form2, "BitBtn17")->click();
    EXPECT_EQ(state(), std::tuple(true, false, true, false));
    controlOf<QPushButton>(form2, "BitBtn20")->click();
    EXPECT_EQ(state(), std::tuple(false, true, false, true));
}

TEST_F(SettingsWindow, TheTestButtonSoundsTheHornWhileHeldAndOnlyWhenOn)
{
    form2.show();
    // The horn has not been switched on yet, so the button is disabled and the press must not
    // create a stream.
    QTest::mousePress(controlOf<QPushButton>(form2, "BitBtn19"), Qt::LeftButton);
    QTest::mouseRelease(controlOf<QPushButton>(form2, "BitBtn19"), Qt::LeftButton);
    EXPECT_EQ(console.horn().SineStream, 0u) << "a disabled test button reacts to nothing";

    controlOf<QPushButton>(form2, "BitBtn17")->click();
    QTest::mousePress(controlOf<QPushButton>(form2, "BitBtn19"), Qt::LeftButton);
    // Read while the button is held, because the handle is needed after the release to ask what
    // became of the stream.
    const Handle horn = console.horn().SineStream;
    ASSERT_NE(horn, 0u);
    EXPECT_EQ(engine->ChannelIsActive(horn), klangor::audio::ACTIVE_PLAYING);
    // Released away from the button: the horn stops all the same.
    QTest::mouseRelease(controlOf<QPushButton>(form2, "BitBtn19"), Qt::LeftButton, {}, QPoint(-200, -200));
    // False means that the handle was already freed, so the release has not just silenced the horn
    // but given its stream back.
    EXPECT_FALSE(engine->StreamFree(horn)) << "the horn's stream is still allocated";
    EXPECT_TRUE(messagesSinceStart().empty());
}

// The pages window, opened from the settings window: a new page from a playlist, named after its file and shown; the
// settings window's rows and box then speak of that page.
class SettingsPages : public SettingsWindow
{
protected:
    // The settings window opens the pages window itself and the fixture has no pointer to it, so
    // it is searched for by object name among the top-level widgets. The result is nullptr when
    // there is no such window.
    QWidget* pagesWindow() const
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QStringLiteral("PagesForm")) {
                return window;
            }
        }
        return nullptr;
    }
    // Dereferences the window without asking, so a test must have clicked PagesButton before it
    // uses this or addPage().
    QPushButton* pagesButton(const char* name) const { return controlOf<QPushButton>(*pagesWindow(), name); }

    // A page added through the pages window from a playlist whose slot 1 holds `file`.
    void addPage(const QString& listName, const QString& file)
    {
        const QString list = dir.filePath(listName);
        writeFile(list, crlfLines({file}));
        dialogs.queueOpenFileName(list);
        pagesButton("AddPageButton")->click();
    }
};

TEST_F(SettingsPages, ANewPageIsNamedAfterItsPlaylistAndShown)
{
    form2.show();
    controlOf<QPushButton>(form2, "PagesButton")->click();
    ASSERT_NE(pagesWindow(), nullptr);
    EXPECT_TRUE(pagesWindow()->isVisible());

    addPage(QStringLiteral("Pausen.lst"), wav(QStringLiteral("pause.wav"), 2.0));

    ASSERT_EQ(console.pageCount(), 2);
    EXPECT_EQ(console.pageName(2), QStringLiteral("Pausen"));
    EXPECT_EQ(console.shownPage(), 2);
    EXPECT_EQ(settingsRow(form2, 1).title->text(), QStringLiteral("pause.wav"));
    EXPECT_EQ(settingsRow(form2, 5).title->text(), QStringLiteral("..."));
    // With a second page the title of the box names the page that the rows speak of, by number and
    // name.
    EXPECT_EQ(controlOf<QGroupBox>(form2, "GroupBox2")->title(), QStringLiteral(" Musik einstellen: Seite 2, Pausen "));
    EXPECT_TRUE(pagesButton("PageButton2")->text().contains(QStringLiteral("Pausen")));

    // Going back has to refill the rows: row 1 must show the same title as the main window does
    // for page 1.
    pagesButton("PageButton1")->click();
    EXPECT_EQ(console.shownPage(), 1);
    EXPECT_EQ(settingsRow(form2, 1).title->text(), view(1).title);
    EXPECT_TRUE(messagesSinceStart().empty());
}

// The load and save buttons and the choose buttons act on the page shown; the first page keeps its slots.
TEST_F(SettingsPages, LoadSaveAndChooseActOnThePageShown)
{
    // Taken before there is a second page, as the state that page 1 must still have at the end.
    const std::array<SlotView, 10> firstPage = views();
    ASSERT_EQ(console.addPage(QStringLiteral("zwei")), 2);
    // The console's addPage adds the page; showing it is a step of its own here, and the buttons
    // below follow the page shown.
    console.showPage(2);
    const QString a = wav(QStringLiteral("a.wav"), 1.0);
    const QString b = wav(QStringLiteral("b.wav"), 1.0);

    loadPlaylist(crlfLines({a}));
    dialogs.queueOpenFileName(b);
    settingsRow(form2, 3).choose->click();

    EXPECT_EQ(console.slot(2, 1).title, QStringLiteral("a.wav"));
    EXPECT_EQ(console.slot(2, 3).title, QStringLiteral("b.wav"));
    // Slot 2 was skipped, so its line is filled with "..." to keep b.wav on the third line and
    // thus in slot 3 when the list is loaded again.
    EXPECT_EQ(savePlaylist(), crlfLines({a, "...", b}));
    // The save replaces "load.lst" as the file that belongs to page 2.
    EXPECT_EQ(console.pagePlaylistFile(2), dir.filePath("saved.lst"));
    // The controls show one page at a time, so page 1 must be shown again before views() can be
    // compared with the first snapshot.
    console.showPage(1);
    EXPECT_EQ(views(), firstPage);
}

// The page shown is removed with its playing jingle, which stops; renaming names the page shown.
TEST_F(SettingsPages, RemovingThePageShownStopsItsJingle)
{
    form2.show();
    // Has to come before addPage(), which presses a button in the window opened here.
    controlOf<QPushButton>(form2, "PagesButton")->click();
    addPage(QStringLiteral("Pausen.lst"), wav(QStringLiteral("pause.wav"), 5.0));
    ASSERT_TRUE(console.pressSlot(1));
    // Kept now, because after the removal slot 1 is that of another page and the handle could no
    // longer be read from it.
    const Handle playing = console.slot(1).stream;
    // The blanks around the name are there on purpose: the page must be called "Halbzeit" without
    // them.
    controlOf<QLineEdit>(*pagesWindow(), "PageName")->setText(QStringLiteral("  Halbzeit "));
    pagesButton("RenameButton")->click();
    EXPECT_EQ(console.pageName(2), QStringLiteral("Halbzeit"));

    pagesButton("RemovePageButton")->click();

    EXPECT_EQ(console.pageCount(), 1);
    EXPECT_EQ(engine->ChannelIsActive(playing), klangor::audio::ACTIVE_STOPPED);
    EXPECT_FALSE(pagesButton("RemovePageButton")->isEnabled()) << "the last page stays";
    // With a single page left the title goes back to its plain form, without number and name.
    EXPECT_EQ(controlOf<QGroupBox>(form2, "GroupBox2")->title(), QStringLiteral(" Musik einstellen "));
    EXPECT_TRUE(slotControls(form1, 1).stop->isHidden());
}

} // namespace
