// The confirmation, info and help windows: their controls, their buttons, where they appear, and the shutdown
// confirmation's "ja" against a scripted system.
#include "dialogs/fakepoweroff.h"
#include "dialogs/qtprinters.h"
#include "dialogs/tform10.h"
#include "dialogs/tform3.h"
#include "dialogs/tform4.h"
#include "dialogs/tform5.h"
#include "dialogs/windowplacement.h"
#include "support/scripteddialogs.h"
#include "widgets/glyphbutton.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using Calls = std::vector<std::string>;

namespace {

// Has a known size and starts at the screen's origin, so that the placement tests can reckon with
// it. It counts close events, which tells a main window that was closed from one that was merely
// hidden.
class MainWindowStandIn : public QWidget
{
public:
    MainWindowStandIn()
    {
        setFixedSize(792, 566);
        move(0, 0);
    }
    int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The base class accepts the event, so close() hides the window as usual.
        ++closeEvents;
        QWidget::closeEvent(event);
    }
};

// The program's window set, main window first.
struct Windows
{
    // Must stay the first member. The forms are its children but also members here, not heap
    // objects. Members are destroyed in reverse order, so each form is gone and has left its
    // parent before main deletes the children it still has.
    MainWindowStandIn main;
    std::unique_ptr<FakePowerOff> ownedPowerOff = std::make_unique<FakePowerOff>();
    // Bound before the pointer is moved into form5. The move hands over the pointer but leaves the
    // object at its address, so the reference stays good as long as form5 keeps it. These three
    // members therefore have to keep their order.
    FakePowerOff& powerOff = *ownedPowerOff; // owned by form5 from here on
    TForm10 form10{&main};
    TForm3 form3{&main};
    TForm4 form4{&main};
    TForm5 form5{&main, std::move(ownedPowerOff)};

    // Only the main window is shown; a test shows the form it needs.
    Windows() { main.show(); }
};

// Any name not listed here yields form4, so a misspelt name in a case table tests that window
// instead of failing.
QWidget& windowByName(Windows& windows, const std::string& name)
{
    if (name == "Form10") {
        return windows.form10;
    }
    if (name == "Form5") {
        return windows.form5;
    }
    if (name == "Form3") {
        return windows.form3;
    }
    return windows.form4;
}

// Not the same as an empty text: a case with "" does demand that the control shows nothing.
const QString nothing = QStringLiteral("<none>"); // a control whose text is not compared

// A label that is not of fixed size grows from its designed place to show all of its text.
enum class Size { Exact, GrowsToText };

// For a control of exact size the place is its whole geometry. For one that grows, the top left
// corner is fixed and the size is the least it may have.
struct ControlCase
{
    std::string window;
    std::string control;
    QRect place;
    QString text;
    Size size = Size::Exact;
};

// The name is made of window and control, so each pair may occur only once in the table; test
// names within a suite have to be unique.
std::string controlCaseName(const ::testing::TestParamInfo<ControlCase>& info)
{
    return info.param.window + "_" + info.param.control;
}

class ControlLayout : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P(ControlLayout, HasItsPlaceAndText)
{
    Windows windows;
    const ControlCase& c = GetParam();
    // The controls are found by object name, so renaming one breaks its case here.
    auto* control = windowByName(windows, c.window).findChild<QWidget*>(QString::fromStdString(c.control));
    ASSERT_NE(control, nullptr);
    if (c.size == Size::Exact) {
        EXPECT_EQ(control->geometry(), c.place);
    } else {
        auto* label = qobject_cast<QLabel*>(control);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->pos(), c.place.topLeft());
        EXPECT_GE(label->width(), c.place.width());
        EXPECT_GE(label->height(), c.place.height());
        // A wrapping label keeps its width and grows downwards, a single line keeps its height and
        // grows to the right. Form5's Label1 stays 254 wide and may become higher than 46;
        // Form10's Label1 stays 16 high and may become wider than 314.
        if (label->wordWrap()) {
            EXPECT_EQ(label->width(), c.place.width());
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_EQ(label->height(), c.place.height());
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
        // Growth ends at the window's edge. The label's geometry is relative to its parent, so it
        // is compared with a rectangle that starts at 0,0 instead of the window's place on the
        // screen.
        EXPECT_TRUE(QRect(QPoint(), control->window()->size()).contains(label->geometry()));
    }
    if (c.text == nothing) {
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        EXPECT_EQ(label->text(), c.text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // The icon is demanded of buttons without a text as well; it is all that those show.
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        EXPECT_FALSE(button->icon().isNull());
    } else {
        ADD_FAILURE() << "unexpected kind of control";
    }
}

const QString helpText = QStringLiteral(
    "Das Programm ist selbsterklärend ein Hilfe ist daher eigentlich nicht notwendig. Einen Hinweis möchte ich "
    "trotzdem geben. Das Programm wird nicht wirklich installiert sondern nur im gewählten Ordner entpackt. Die "
    "Dateiendung *.lst wird nicht in die Systemregistrierung eingetragen.");

// Texts are compared character by character, so the blank at the end of Form3's "Klangor " counts.
// The pictures carry no text to compare and use the marker instead.
INSTANTIATE_TEST_SUITE_P(
    Windows, ControlLayout,
    ::testing::Values(
        ControlCase{"Form10", "Image1", {249, 10, 105, 123}, nothing},
        ControlCase{
            "Form10", "Label1", {40, 39, 314, 16}, "Soll das Programm wirklich geschlossen werden?", Size::GrowsToText},
        ControlCase{"Form10", "BitBtn1", {88, 104, 73, 65}, "nein"},
        ControlCase{"Form10", "BitBtn2", {192, 104, 73, 65}, "ja"},
        ControlCase{"Form5", "Image1", {265, 50, 128, 127}, nothing},
        ControlCase{
            "Form5", "Label1", {16, 76, 254, 46}, "Soll der PC wirklich heruntergefahren werden?", Size::GrowsToText},
        ControlCase{"Form5", "BitBtn1", {128, 152, 73, 65}, "nein"},
        ControlCase{"Form5", "BitBtn2", {224, 152, 73, 65}, "ja"},
        ControlCase{"Form3", "Image1", {289, 16, 129, 129}, nothing},
        ControlCase{"Form3", "Label1", {24, 24, 99, 16}, "Klangor ", Size::GrowsToText},
        ControlCase{"Form3", "Label3", {24, 72, 39, 13}, "Version:", Size::GrowsToText},
        ControlCase{"Form3", "Label2", {91, 72, 133, 13}, ""},
        ControlCase{"Form3",
                    "Label5",
                    {24, 167, 289, 41},
                    "Sollte die Hupe auf dem Touch nur mit der Maus genutzt werden können, dann überprüfen Sie bitte "
                    "die Einstellungen Ihres Touchtreibers!"},
        ControlCase{"Form3",
                    "Label6",
                    {24, 230, 297, 33},
                    "Das Programm wurde für einen 12\" Touch-Monitor mit einer Auflösung von 600 x 800 Pixel erstellt "
                    "und optimiert. "},
        ControlCase{"Form3", "BitBtn1", {352, 210, 55, 55}, ""},
        ControlCase{"Form4", "Label1", {32, 104, 376, 52}, helpText, Size::GrowsToText},
        ControlCase{"Form4", "BitBtn1", {363, 223, 55, 55}, ""}),
    controlCaseName);

// The flag frameless stands for two properties at once: the window has no title bar, and its size
// is fixed.
struct WindowCase
{
    std::string window;
    QString caption;
    QSize clientSize;
    QColor background;
    bool frameless;
};

class WindowLook : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(WindowLook, HasItsCaptionSizeColourAndFrame)
{
    Windows windows;
    const WindowCase& c = GetParam();
    QWidget& window = windowByName(windows, c.window);
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.isHidden()); // from creation on
    EXPECT_EQ(window.windowTitle(), c.caption);
    // size() leaves out the frame, so the numbers hold whatever title bar the system draws.
    EXPECT_EQ(window.size(), c.clientSize);
    // Only the windows with a title bar can be resized.
    EXPECT_EQ(window.minimumSize() == window.maximumSize(), c.frameless);
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.palette().color(QPalette::Window), c.background);
    EXPECT_EQ(window.windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
    EXPECT_EQ(window.font().family(), "Tahoma");
    // pixelSize() gives -1 for a font set in points, so this also demands a size in pixels, which
    // does not change with the screen's resolution.
    EXPECT_EQ(window.font().pixelSize(), 11);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowLook,
                         ::testing::Values(WindowCase{"Form10", "Klangor 2", {379, 231}, Qt::white, false},
                                           WindowCase{"Form5", "Klangor", {426, 286}, Qt::white, false},
                                           WindowCase{"Form3", "Klangor Info", {439, 320}, Qt::white, true},
                                           WindowCase{
                                               "Form4", "Klangor Hilfe", {434, 320}, QColor(0xFF, 0xFB, 0xF0), true}),
                         [](const auto& info) { return info.param.window; });

// The darkness drawn into an image of a white window: how much ink its text took.
double ink(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // A white pixel adds 0 and a black one 3 * 255 = 765. Smoothed edges count in part, so
            // the sum grows with the thickness of the strokes.
            sum += 3 * 255 - qRed(pixel) - qGreen(pixel) - qBlue(pixel);
        }
    }
    return sum;
}

// A window's bold heading: bold Tahoma at the window's size, visibly heavier on screen than the same text in
// regular weight, and within the place the window gives it.
struct HeadingCase
{
    // Each window named here must have its heading in a label called Label1.
    std::string window;
    int pixelSize;
    QRect place;
};

class Heading : public ::testing::TestWithParam<HeadingCase>
{
};

TEST_P(Heading, IsBoldTahomaAndFitsItsPlace)
{
    Windows windows;
    const HeadingCase& c = GetParam();
    QWidget& window = windowByName(windows, c.window);
    auto* label = window.findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    // QFontInfo describes the font really used, where QFont would only repeat what was asked for.
    // If Tahoma is missing and another font is substituted, it shows here.
    const QFontInfo font(label->font());
    EXPECT_EQ(font.family(), "Tahoma");
    EXPECT_EQ(font.pixelSize(), c.pixelSize);
    EXPECT_TRUE(font.bold());
    // The exact geometry also shows that the bold text fits: a label that grows would have become
    // larger than its designed place.
    EXPECT_EQ(label->geometry(), c.place);

    // grab() renders the window without showing it. Both pictures are cut to the same rectangle,
    // so whatever else lies in it is drawn in both and only the weight of the label's font
    // differs.
    const double bold = ink(window.grab(c.place).toImage());
    QFont regular = label->font();
    regular.setBold(false);
    label->setFont(regular);
    const double plain = ink(window.grab(c.place).toImage());
    // A font may call itself bold and still be drawn like the regular one, hence the comparison of
    // ink. If the regular text takes 1000, the bold one must take more than 1200.
    EXPECT_GT(bold, 1.2 * plain) << "bold " << bold << ", regular " << plain;
}

INSTANTIATE_TEST_SUITE_P(Windows, Heading,
                         ::testing::Values(HeadingCase{"Form10", 13, {40, 39, 314, 16}},
                                           HeadingCase{"Form5", 19, {16, 76, 254, 46}},
                                           HeadingCase{"Form3", 13, {24, 24, 99, 16}}),
                         [](const auto& info) { return info.param.window; });

TEST(DialogWindows, ShutdownHeadingIsRedAndWrapsAboveTheButtons)
{
    Windows windows;
    EXPECT_EQ(windows.form5.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(windows.form5.Label1->wordWrap());
    // bottom() is the last row of the label, y + height - 1. At its designed size that is 76 + 46
    // - 1 = 121, above the buttons at 152; a font that needs more lines would push it down towards
    // them.
    EXPECT_LT(windows.form5.Label1->geometry().bottom(), windows.form5.BitBtn1->y());
    // The counter-check: bold belongs to the heading and not to every label of the window.
    EXPECT_FALSE(windows.form3.Label3->font().bold());
}

TEST(DialogWindows, PicturesAreDrawnUnscaled)
{
    Windows windows;
    for (QLabel* picture : {windows.form10.Image1, windows.form5.Image1, windows.form3.Image1}) {
        const QPixmap pixmap = picture->pixmap();
        // Measured in device-independent pixels, so an image of 256 pixels with a ratio of 2
        // passes as well. The picture may be larger than its label: Form10's Image1 is only 105 by
        // 123, and with scaling off the label does not shrink the image to fit.
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(128, 128)) << picture->objectName().toStdString();
        EXPECT_FALSE(picture->hasScaledContents());
    }
}

// The info window's own notice and thanks: shown whole, one line and a few lines, clear of the next label.
TEST(DialogWindows, InfoNoticeAndThanksFitTheirPlaces)
{
    Windows windows;
    QLabel* notice = windows.form3.Label4;
    EXPECT_EQ(notice->pos(), QPoint(24, 91));
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_FALSE(notice->wordWrap());
    // Without word wrap the size hint is the width of the whole line, so a narrower label would
    // cut the text off.
    EXPECT_GE(notice->width(), notice->sizeHint().width());
    // The picture starts at x = 289, so the notice may reach 288 at most.
    EXPECT_LT(notice->geometry().right(), windows.form3.Image1->x());

    QLabel* thanks = windows.form3.Label7;
    EXPECT_EQ(thanks->pos(), QPoint(24, 120));
    EXPECT_EQ(thanks->width(), 199);
    EXPECT_TRUE(thanks->wordWrap());
    EXPECT_TRUE(thanks->text().contains(QStringLiteral("www.")));
    // The width is fixed at 199, so a longer text needs more height. The label has to supply it
    // and still end above Label5, which starts at y = 167.
    EXPECT_GE(thanks->height(), thanks->heightForWidth(199));
    EXPECT_LT(thanks->geometry().bottom(), windows.form3.Label5->y());
}

// The quit confirmation's label also shows the start-up errors, which have two lines.
TEST(DialogWindows, ErrorBoxLabelFollowsItsText)
{
    Windows windows;
    QLabel* label = windows.form10.Label1;
    const QString error = QStringLiteral("Cant't initialize device 2\r\nError #5");

    // Nothing is delivered by hand in this step: the label must have its new size by the time the
    // window has been shown.
    label->setText(error); // while hidden
    showOverMainWindow(&windows.form10, &windows.main);
    EXPECT_GE(label->height(), label->sizeHint().height());
    // 16 is the height of the single line, so two lines must need more.
    EXPECT_GT(label->height(), 16);

    windows.form10.hide();
    // The way back matters too: with the question restored the label must shrink to one line at
    // its old place, or an earlier error would leave its mark on the quit confirmation.
    label->setText(TForm10::question);
    showOverMainWindow(&windows.form10, &windows.main);
    EXPECT_EQ(label->geometry().topLeft(), QPoint(40, 39));
    EXPECT_EQ(label->height(), 16);

    label->setText(error); // while shown
    // A label that changes in a visible window has its layout request posted, not handled at once.
    // No event loop runs here, so the request is delivered by hand before the label is measured.
    QCoreApplication::sendPostedEvents(&windows.form10, QEvent::LayoutRequest);
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_GT(label->height(), 16);
}

// The quit confirmation names the log's rows that would wait for the next start: below the buttons, wholly inside
// the window with the longest folder a stick is likely to have, and not while the box shows a start-up error.
TEST(DialogWindows, TheQuitConfirmationsNoteStandsBelowItsButtons)
{
    Windows windows;
    TForm10& form10 = windows.form10;
    showOverMainWindow(&form10, &windows.main);
    EXPECT_FALSE(form10.Label2->isVisible());

    // Long enough to need several lines, with a folder name that makes wrapping harder.
    form10.setNote(QStringLiteral("12 Zeilen des Protokolls sind noch nicht im Ordner /media/veranstaltung/"
                                  "USB-STICK-2026/protokoll; sie werden beim nächsten Start geschrieben."));
    ASSERT_TRUE(form10.Label2->isVisible());
    EXPECT_TRUE(form10.Label2->wordWrap());
    EXPECT_GT(form10.Label2->y(), form10.BitBtn2->geometry().bottom());
    EXPECT_LE(form10.Label2->geometry().bottom(), form10.height());
    EXPECT_LE(form10.Label2->geometry().right(), form10.width());
    // The label must be as high as its wrapped text needs; being inside the window alone would not
    // show that the last line is cut off.
    EXPECT_GE(form10.Label2->height(), form10.Label2->heightForWidth(form10.Label2->width()));

    // The error text hides the note but does not discard it: restoreQuestion() brings it back
    // without another setNote().
    form10.showErrorText(QStringLiteral("Cant't initialize device 2\r\nError #5"));
    EXPECT_FALSE(form10.Label2->isVisible());
    form10.restoreQuestion();
    EXPECT_TRUE(form10.Label2->isVisible());
    // A null text takes the note away for good.
    form10.setNote(QString());
    EXPECT_FALSE(form10.Label2->isVisible());
}

// A button that hides its window, and the window's close box, which hides it too.
struct HideCase
{
    std::string name;
    // Functions and not references, because the cases exist before the windows do; each test
    // builds its own set and passes it in.
    std::function<QWidget&(Windows&)> window;
    std::function<void(Windows&)> act;
};

class HidingWindow : public ::testing::TestWithParam<HideCase>
{
};

TEST_P(HidingWindow, HidesOnlyItsWindowAndKeepsIt)
{
    Windows windows;
    QWidget& window = GetParam().window(windows);
    // Becomes null if the window is deleted. A window that deleted itself on closing would be gone
    // for the second round, and the forms are members of Windows, which destroys them itself.
    QPointer<QWidget> alive(&window);
    for (int round = 0; round < 2; ++round) { // shown again, it is the same window
        showOverMainWindow(&window, &windows.main);
        ASSERT_TRUE(window.isVisible());
        GetParam().act(windows);
        EXPECT_TRUE(window.isHidden());
        EXPECT_TRUE(alive);
    }
    // Hiding a dialog must leave its parent alone: the main window neither disappears nor receives
    // a close event.
    EXPECT_TRUE(windows.main.isVisible());
    EXPECT_EQ(windows.main.closeEvents, 0);
}

// Only Form10 and Form5 have a close box. Form3 and Form4 are frameless and are left by their own
// button.
INSTANTIATE_TEST_SUITE_P(
    Windows, HidingWindow,
    ::testing::Values(HideCase{"Form10Nein", [](Windows& w) -> QWidget& { return w.form10; },
                               [](Windows& w) { QTest::mouseClick(w.form10.BitBtn1, Qt::LeftButton); }},
                      HideCase{"Form5Nein", [](Windows& w) -> QWidget& { return w.form5; },
                               [](Windows& w) { QTest::mouseClick(w.form5.BitBtn1, Qt::LeftButton); }},
                      HideCase{"Form3Cross", [](Windows& w) -> QWidget& { return w.form3; },
                               [](Windows& w) { QTest::mouseClick(w.form3.BitBtn1, Qt::LeftButton); }},
                      HideCase{"Form4Cross", [](Windows& w) -> QWidget& { return w.form4; },
                               [](Windows& w) { QTest::mouseClick(w.form4.BitBtn1, Qt::LeftButton); }},
                      HideCase{"Form10CloseBox", [](Windows& w) -> QWidget& { return w.form10; },
                               [](Windows& w) { w.form10.close(); }},
                      HideCase{"Form5CloseBox", [](Windows& w) -> QWidget& { return w.form5; },
                               [](Windows& w) { w.form5.close(); }}),
    [](const auto& info) { return info.param.name; });

TEST(DialogWindows, QuitConfirmationJaClosesTheMainWindow)
{
    Windows windows;
    showOverMainWindow(&windows.form10, &windows.main);
    QTest::mouseClick(windows.form10.BitBtn2, Qt::LeftButton);
    // Exactly one close event: the main window is really closed, not just hidden, and not asked
    // twice.
    EXPECT_EQ(windows.main.closeEvents, 1);
    EXPECT_FALSE(windows.main.isVisible());
    EXPECT_TRUE(windows.form10.isHidden());
    // Leaving the program must not touch the computer; only Form5's "ja" may ask for a power-off.
    EXPECT_TRUE(windows.powerOff.calls.empty());
}

// The start-up error box waits modally; any of its buttons ends the wait.
TEST(DialogWindows, EveryButtonOfTheErrorBoxEndsAModalWait)
{
    for (const bool ja : {false, true}) {
        // A fresh set for each button, so that the second one does not start from what the first
        // left behind.
        Windows windows;
        ScriptedDialogs dialogs;
        ScopedDialogSeam seam(dialogs);
        bool hiddenByButton = false;
        // Stands in for the operator: called with the waiting window, it presses one button. The
        // flag starts as false and is set only here, so the test also fails if the callback is
        // never reached.
        dialogs.onRunModal = [&](QWidget& window) {
            auto& box = static_cast<TForm10&>(window);
            QTest::mouseClick(ja ? box.BitBtn2 : box.BitBtn1, Qt::LeftButton);
            // Read right after the click, while the modal call is still running. Read later, it
            // could not tell the button's effect from a window hidden when the wait ended.
            hiddenByButton = box.isHidden();
        };
        windows.form10.Label1->setText(QStringLiteral("Kann zweites Soundgerät nicht initialisieren"));
        DialogSeam::instance().runModal(windows.form10);
        EXPECT_TRUE(hiddenByButton) << (ja ? "ja" : "nein");
    }
}

// Taken with the frame, so a title bar counts as part of the window on both sides of a comparison.
QPoint centreOf(const QWidget& widget)
{
    return widget.frameGeometry().center();
}

// Odd sizes cannot be centred exactly, and QRect::center() rounds as well. The allowance is the
// sum of both directions: off by 1 across and 1 down passes, 2 across and 1 down fails.
void expectNear(QPoint actual, QPoint expected)
{
    EXPECT_LE((actual - expected).manhattanLength(), 2)
        << "at " << actual.x() << "," << actual.y() << ", expected " << expected.x() << "," << expected.y();
}

TEST(WindowPlacement, FirstShowCentresOverTheMainWindowLaterShowsKeepThePlace)
{
    Windows windows;
    windows.main.move(3, 7);
    showOverMainWindow(&windows.form5, &windows.main);
    ASSERT_TRUE(windows.form5.isVisible());
    expectNear(centreOf(windows.form5), centreOf(windows.main));

    const QPoint placed = windows.form5.pos();
    windows.form5.BitBtn1Click();
    // The main window moves while the form is hidden. A form centred again would move along by 3
    // and 7 pixels, which the exact comparison of positions notices.
    windows.main.move(0, 0);
    showOverMainWindow(&windows.form5, &windows.main);
    EXPECT_TRUE(windows.form5.isVisible());
    EXPECT_EQ(windows.form5.pos(), placed);

    // Shown again while visible: it stays where it is.
    showOverMainWindow(&windows.form5, &windows.main);
    EXPECT_TRUE(windows.form5.isVisible());
    EXPECT_EQ(windows.form5.pos(), placed);
}

TEST(WindowPlacement, EachWindowIsPlacedOnItsOwnFirstShow)
{
    Windows windows;
    showOverMainWindow(&windows.form3, &windows.main);
    windows.main.move(5, 2);
    showOverMainWindow(&windows.form4, &windows.main);
    expectNear(centreOf(windows.form4), centreOf(windows.main));
    // Form3 was placed while the main window was still at 0,0, so it lies 5 and 2 pixels before
    // the present centre. That shift sums to 7, beyond the allowance of 2, so a form3 that had
    // followed the main window would fail.
    expectNear(centreOf(windows.form3), centreOf(windows.main) - QPoint(5, 2));
}

TEST(WindowPlacement, StaysOnTheScreen)
{
    Windows windows;
    const QRect screen = windows.main.screen()->availableGeometry();
    // Leaves only a corner of the main window on the screen. Its centre lies about 396 - 100 = 296
    // pixels beyond the right edge, and Form10 is 379 wide, so merely centred it would be entirely
    // off the screen.
    windows.main.move(screen.right() - 100, screen.bottom() - 50);
    showOverMainWindow(&windows.form10, &windows.main);
    EXPECT_TRUE(screen.contains(windows.form10.frameGeometry()));
}

TEST(WindowPlacement, WithTheMainWindowHiddenCentresOnTheScreen)
{
    Windows windows;
    // A hidden window still has its geometry, so the placement must ask whether it is visible and
    // not rely on its position.
    windows.main.hide();
    showOverMainWindow(&windows.form10, &windows.main);
    expectNear(centreOf(windows.form10), windows.main.screen()->availableGeometry().center());
}

// The shutdown confirmation's "ja", from the press to what the operator sees.
struct ShutdownCase
{
    std::string name;
    // Runs before the press and sets the answers the fake will give.
    std::function<void(FakePowerOff&)> script;
    Calls calls;
    // The texts as the operator sees them, after trimming, in the order shown.
    std::vector<QString> messages;
};

class ShutdownConfirmation : public ::testing::TestWithParam<ShutdownCase>
{
};

// The order is part of the rule: the permission is asked for first, and the power-off is requested
// only after it.
const Calls askedAndPoweredOff{"can", "power off"};
// Shaped like a system text, which may end in a full stop and a line break.
const PowerOff::Result refused{false, QStringLiteral("Systemtext 5. \r\n")};

TEST_P(ShutdownConfirmation, JaPowersOffOrShowsTheReasonAndStaysOpen)
{
    Windows windows;
    ScriptedDialogs dialogs;
    ScopedDialogSeam seam(dialogs);
    GetParam().script(windows.powerOff);
    showOverMainWindow(&windows.form5, &windows.main);

    QTest::mouseClick(windows.form5.BitBtn2, Qt::LeftButton);

    EXPECT_EQ(windows.powerOff.calls, GetParam().calls);
    std::vector<QString> shown;
    for (const auto& message : dialogs.messages()) {
        // The message must belong to the confirmation it comes from, not to the main window.
        EXPECT_EQ(message.owner, &windows.form5);
        shown.push_back(message.text);
    }
    EXPECT_EQ(shown, GetParam().messages);
    // The confirmation stays open in every case, also when the power-off was accepted; it is not
    // the button that takes the windows away.
    EXPECT_TRUE(windows.form5.isVisible());
    EXPECT_TRUE(windows.main.isVisible());
}

// "Allowed" scripts nothing and relies on the fake agreeing to both calls by default. The refusals
// carry "Systemtext 5. \r\n" and are shown as "Systemtext 5", so these cases also cover the
// trimming on its way into the message.
INSTANTIATE_TEST_SUITE_P(Cases, ShutdownConfirmation,
                         ::testing::Values(ShutdownCase{"Allowed", [](FakePowerOff&) {}, askedAndPoweredOff, {}},
                                           // Not allowed, or the system cannot be asked: no power-off is requested.
                                           ShutdownCase{"NotAllowed",
                                                        [](FakePowerOff& p) { p.canAnswer = refused; },
                                                        {"can"},
                                                        {"Systemtext 5"}},
                                           ShutdownCase{"PowerOffRefused",
                                                        [](FakePowerOff& p) { p.powerOffAnswer = refused; },
                                                        askedAndPoweredOff,
                                                        {"Systemtext 5"}}),
                         [](const auto& info) { return info.param.name; });

TEST(DialogWindows, EveryPressStartsAFreshAttempt)
{
    Windows windows;
    ScriptedDialogs dialogs;
    ScopedDialogSeam seam(dialogs);
    windows.powerOff.powerOffAnswer = refused;
    showOverMainWindow(&windows.form5, &windows.main);

    QTest::mouseClick(windows.form5.BitBtn2, Qt::LeftButton);
    QTest::mouseClick(windows.form5.BitBtn2, Qt::LeftButton);

    // The second press asks for permission again instead of reusing the first answer. A button
    // left disabled after a refusal, or a remembered failure, would give a shorter list.
    EXPECT_EQ(windows.powerOff.calls, (Calls{"can", "power off", "can", "power off"}));
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(windows.form5.isVisible());
}

struct TrimCase
{
    const char* name;
    QString text;
    QString shown;
};

class TrimmedSystemMessage : public ::testing::TestWithParam<TrimCase>
{
};

// Characters are dropped from the end until one of another kind is met, in whatever order they
// come. "Mixed" loses DEL, blank, stop, tab, stop, blank, stop and blank, and ends at the r of
// "Fehler"; removing each kind once in turn would not get that far.
TEST_P(TrimmedSystemMessage, DropsTrailingControlCharactersBlanksAndFullStops)
{
    EXPECT_EQ(trimmedSystemMessage(GetParam().text), GetParam().shown);
}

// Full stops inside a text stay, since the cutting ends at the first character to be kept. In
// "NothingLeft" the whole text goes; a null QString equals an empty one, so either result passes.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrimmedSystemMessage,
    ::testing::Values(
        TrimCase{"WindowsStyle", QStringLiteral("Zugriff verweigert.\r\n"), QStringLiteral("Zugriff verweigert")},
        TrimCase{"Mixed", QStringLiteral("Fehler . .\t. \x7f"), QStringLiteral("Fehler")},
        TrimCase{"C1Control", QStringLiteral("Fehler\u0085"), QStringLiteral("Fehler")},
        TrimCase{"InsideKept", QStringLiteral("Nr. 5 ist weg. Ende"), QStringLiteral("Nr. 5 ist weg. Ende")},
        TrimCase{"OtherPunctuationKept", QStringLiteral("Wirklich?!"), QStringLiteral("Wirklich?!")},
        TrimCase{"NothingLeft", QStringLiteral(" .. \r\n"), QString()}, TrimCase{"Empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
