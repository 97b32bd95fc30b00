// The main window's creation against an engine that fails at start-up: what the error box shows, whether the
// program may go on, and the state it goes on in.
#include "audio/faultyengine.h"
#include "audio/startupcases.h"
#include "console/slottext.h"
#include "dialogs/windowplacement.h"
#include "mainwindow/form1fixture.h"
#include "widgets/trasterlab.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace audio = klangor::audio;

namespace {

using namespace startupcases;

class Form1StartupTest : public Form1Fixture, public ::testing::WithParamInterface<StartupCase>
{
protected:
    void SetUp() override
    {
        auto faultyEngine = std::make_unique<FaultyEngine>(clock);
        faulty = faultyEngine.get();
        faulty->version = GetParam().version;
        faulty->failingDevice = GetParam().failingDevice;
        faulty->failureCode = GetParam().failureCode;
        engine = std::move(faultyEngine);
        dialogs.onRunModal = [this](QWidget& window) {
            auto& box = dynamic_cast<TForm10&>(window);
            boxTexts.push_back(box.Label1->text());
        };
        createForm1();
    }

    FaultyEngine* faulty = nullptr;
    std::vector<QString> boxTexts; // Label1 while the box was shown
};

TEST_P(Form1StartupTest, ShowsItsBoxAndGoesOnOnlyWhenItMay)
{
    const StartupCase& c = GetParam();
    const bool fatal = c.outcome == StartupOutcome::Fatal;
    EXPECT_EQ(startupFailed, fatal);
    if (!c.boxText().isNull()) {
        EXPECT_EQ(boxTexts, std::vector<QString>{c.boxText()});
        ASSERT_NE(form10, nullptr);
        EXPECT_EQ(dialogs.modalRuns(), std::vector<QWidget*>{form10});
        EXPECT_EQ(errorBoxesCreated, 1);
        EXPECT_TRUE(form10->isHidden());
    } else {
        EXPECT_TRUE(boxTexts.empty());
        EXPECT_EQ(errorBoxesCreated, 0);
    }

    if (fatal) {
        // Nothing after the engine start-up ran: no version in the caption, the marquee's design text, no timers.
        EXPECT_EQ(form1->windowTitle(), QStringLiteral("Klangor 2"));
        EXPECT_EQ(marquee()->text(), QStringLiteral("Text"));
        EXPECT_FALSE(controlOf<QTimer>(*form1, "TmrUhr")->isActive());
        EXPECT_FALSE(controlOf<QTimer>(*form1, "Timer16")->isActive());
        EXPECT_FALSE(form1->isVisible());
        return;
    }
    EXPECT_EQ(form1->windowTitle(), QStringLiteral("Klangor 20.2.1 "));
    EXPECT_EQ(marquee()->text(), dateText(QDate::currentDate()));
    EXPECT_TRUE(controlOf<QTimer>(*form1, "TmrUhr")->isActive());
    EXPECT_EQ(console->horn().Frequency.load(), 500.0);
    EXPECT_EQ(console->horn().Amplitude.load(), 32000.0);
    // The pre-listen output opens after the hall output, and only when that opened.
    const std::vector<int> opened = c.failingDevice == 1 ? std::vector<int>{0, 1} : std::vector<int>{0, 1, 2};
    EXPECT_EQ(faulty->initCalls, opened);
    EXPECT_EQ(console->outdev()[1], 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Form1StartupTest, ::testing::ValuesIn(cases), caseName);

class Form1WithoutOutputDeviceTest : public Form1StartupTest
{
};

TEST_P(Form1WithoutOutputDeviceTest, StartsWithSlotsOneToThreeEmptyAndTheQuestionBack)
{
    EXPECT_TRUE(dialogs.messages().empty()); // no default jingle was tried
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(console->slot(n).stream, 0u);
        EXPECT_EQ(slotControls(*form1, n).title->text(), QStringLiteral("Label%1").arg(n));
        EXPECT_TRUE(slotControls(*form1, n).play->isEnabled());
    }
    EXPECT_EQ(console->playlist().lines(), QStringList(9, QStringLiteral("...")));
    EXPECT_EQ(form10->Label1->text(), TForm10::question);
    // Its first showing placed the box over the screen's centre (the main window was not shown yet); the quit
    // confirmation later keeps that place.
    const QPoint placed = form10->pos();
    EXPECT_EQ(form10->frameGeometry().center(), form10->screen()->availableGeometry().center());
    form1->show();
    showOverMainWindow(form10, form1.get());
    EXPECT_EQ(form10->pos(), placed);

    // Files chosen later open on the no-output device and play there.
    console->slot_laden(4, writeWav(QStringLiteral("later.wav"), 2.0));
    console->playClick(4);
    EXPECT_EQ(engine->ChannelIsActive(console->slot(4).stream), audio::ACTIVE_PLAYING);
}

INSTANTIATE_TEST_SUITE_P(Device1Fails, Form1WithoutOutputDeviceTest, ::testing::Values(cases[std::size(cases) - 1]),
                         caseName);

} // namespace
