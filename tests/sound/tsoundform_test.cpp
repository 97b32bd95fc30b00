// The sound window on the console model with the real engine (no-output device, clock advanced by the test):
// matching on and off, the target, and each slot's measurement, gain, or why there is none.
#include "console/consolefixture.h"
#include "sound/tsoundform.h"
#include "support/medium/fuse_medium.h"
#include "support/sounds/sound_files.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cmath>

namespace audio = klangor::audio;

namespace {

class SoundForm : public ConsoleFixture
{
protected:
    using ConsoleFixture::ConsoleFixture;

    QString text(const QString& name) const
    {
        const auto* label = form.findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<no %1>").arg(name);
    }
    QPushButton* button(const char* name) const { return form.findChild<QPushButton*>(QString::fromLatin1(name)); }

    void waitForMeasurement(int n)
    {
        QSignalSpy changed(&console, &JingleConsole::loudnessChanged);
        for (int i = 0; i < 600 && console.slot(n).loudness.status == audio::LOUDNESS_PENDING; ++i) {
            changed.wait(100);
        }
        ASSERT_NE(console.slot(n).loudness.status, audio::LOUDNESS_PENDING);
    }

    QString writeTone(const QString& name, double dbfs, double seconds = 2.0)
    {
        const QString path = dir.filePath(name);
        testsupport::writeSineWav(path, seconds, 44100, 2, 1000.0, std::pow(10.0, dbfs / 20.0));
        return path;
    }

    TSoundForm form{console};
};

TEST_F(SoundForm, HasItsFixedLayoutAndBigControls)
{
    EXPECT_EQ(form.objectName(), QStringLiteral("SoundForm"));
    EXPECT_EQ(form.size(), QSize(792, 566));
    for (const char* name : {"MatchButton", "TargetDown", "TargetUp", "TargetDefault", "CloseButton"}) {
        SCOPED_TRACE(name);
        const QPushButton* b = button(name);
        ASSERT_NE(b, nullptr);
        EXPECT_GE(b->width(), 55);
        EXPECT_GE(b->height(), 55);
    }
    // Nothing reaches out of the window (the slot rows out of the table they scroll in) or into another control.
    const auto* slotRows = form.findChild<QWidget*>(QStringLiteral("SlotRows"));
    ASSERT_NE(slotRows, nullptr);
    const auto widgets = form.findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (w->isWindow() || w == slotRows) {
            continue; // the output boxes' lists open as windows of their own
        }
        const QWidget* within = slotRows->isAncestorOf(w) ? slotRows : &form;
        const QRect inside(w->mapTo(within, QPoint(0, 0)), w->size());
        EXPECT_TRUE(within->rect().contains(inside)) << w->objectName().toStdString();
    }
    // The pre-listen buttons are a finger's target, 40 pixels at least.
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        const QPushButton* prelisten = button(QStringLiteral("PrelistenButton%1").arg(n).toLatin1().constData());
        ASSERT_NE(prelisten, nullptr);
        EXPECT_GE(prelisten->height(), 40);
        EXPECT_GE(prelisten->width(), 40);
    }
    const auto buttons = form.findChildren<QPushButton*>();
    for (const QPushButton* a : buttons) {
        for (const QPushButton* b : buttons) {
            const QRect ra(a->mapTo(&form, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(&form, QPoint(0, 0)), b->size());
            EXPECT_TRUE(a == b || !ra.intersects(rb))
                << a->objectName().toStdString() << " " << b->objectName().toStdString();
        }
    }
}

TEST_F(SoundForm, MatchButtonSwitchesMatchingAndShowsIt)
{
    QPushButton* match = button("MatchButton");
    EXPECT_FALSE(match->isChecked());
    EXPECT_EQ(match->text(), QStringLiteral("Angleichen: Aus"));
    QTest::mouseClick(match, Qt::LeftButton);
    EXPECT_TRUE(console.matchLoudness());
    EXPECT_TRUE(match->isChecked());
    EXPECT_EQ(match->text(), QStringLiteral("Angleichen: Ein"));
    // Switched elsewhere (the settings file at start), the window follows.
    console.setMatchLoudness(false);
    EXPECT_FALSE(match->isChecked());
}

TEST_F(SoundForm, TargetStepsByWholeUnitsWithinItsRange)
{
    EXPECT_EQ(text("TargetLabel"), QStringLiteral("-18 LUFS"));
    QTest::mouseClick(button("TargetDown"), Qt::LeftButton);
    EXPECT_EQ(console.loudnessTarget(), -19.0);
    console.setLoudnessTarget(-23.5);
    EXPECT_EQ(text("TargetLabel"), QStringLiteral("-23,5 LUFS"));
    QTest::mouseClick(button("TargetUp"), Qt::LeftButton);
    EXPECT_EQ(console.loudnessTarget(), -23.0);
    QTest::mouseClick(button("TargetDefault"), Qt::LeftButton);
    EXPECT_EQ(console.loudnessTarget(), -18.0);

    console.setLoudnessTarget(-10.0);
    EXPECT_FALSE(button("TargetUp")->isEnabled());
    EXPECT_TRUE(button("TargetDown")->isEnabled());
    console.setLoudnessTarget(-30.0);
    EXPECT_FALSE(button("TargetDown")->isEnabled());
}

TEST_F(SoundForm, EachSlotShowsItsMeasurementAndTheGainItGets)
{
    console.slot_laden(1, writeTone(QStringLiteral("Leise.wav"), -24));
    EXPECT_EQ(text("SlotTitle1"), QStringLiteral("Leise.wav"));
    EXPECT_EQ(text("SlotLoudness1"), QStringLiteral("wird gemessen …"));
    ASSERT_NO_FATAL_FAILURE(waitForMeasurement(1));
    const double lufs = console.slot(1).loudness.integrated;
    EXPECT_EQ(text("SlotLoudness1"), QLocale(QLocale::German).toString(lufs, 'f', 1) + QStringLiteral(" LUFS"));
    EXPECT_TRUE(text("SlotPeak1").endsWith(QStringLiteral(" dBTP")));
    EXPECT_EQ(text("SlotGain1"), QStringLiteral("aus"));

    console.setMatchLoudness(true);
    EXPECT_EQ(text("SlotGain1"), QStringLiteral("+%1 dB").arg(QLocale(QLocale::German).toString(-18 - lufs, 'f', 1)));

    // A quiet tone with one loud click: raising it to the target would take the click over -1 dBTP.
    auto samples = klangor::audio::test::sine(2.0, 44100, 2, 1000.0, 0.03);
    samples[44100] = samples[44101] = 30000;
    klangor::audio::test::writeWav(dir.filePath(QStringLiteral("Klick.wav")).toStdString(), samples, 44100, 2);
    console.slot_laden(2, dir.filePath(QStringLiteral("Klick.wav")));
    ASSERT_NO_FATAL_FAILURE(waitForMeasurement(2));
    EXPECT_TRUE(text("SlotGain2").endsWith(QStringLiteral(" dB (Spitze)"))) << text("SlotGain2").toStdString();
    EXPECT_LT(console.startGainDb(2), 0.0);

    EXPECT_EQ(text("SlotLoudness5"), QStringLiteral("—")) << "an empty slot";
    EXPECT_EQ(text("SlotGain5"), QString());
}

// Files read as they play, as large ones are: the analysis opens them once more and finds them gone or changed (a file
// held in memory is measured from its stream's bytes).
class SoundFormReadAsPlayed : public SoundForm
{
protected:
    SoundFormReadAsPlayed()
        : SoundForm(0)
    { }
};

TEST_F(SoundFormReadAsPlayed, SlotsWithoutAMeasurementSayWhy)
{
    // The analysis measures one file after another. A long file first, on a medium whose reads hang past its first
    // megabyte, holds it there until the files below are gone or broken: they are measured as they are then.
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    testsupport::writeSineWav(QString::fromStdString((medium.source() / "Halt.wav").string()), 30.0, 44100, 2);
    medium.setRules(R"({"files": {"Halt.wav": {"hang_after": 1000000}}})");
    console.setMatchLoudness(true);
    console.slot_laden(5, QString::fromStdString((medium.mountPoint() / "Halt.wav").string()));
    ASSERT_TRUE(medium.waitForHang("Halt.wav", std::chrono::seconds(10))) << "the analysis is not held";
    console.slot_laden(1, writeTone(QStringLiteral("Stille.wav"), -HUGE_VAL));
    console.slot_laden(2, writeTone(QStringLiteral("Klick.wav"), -20, 0.1));
    const QString gone = writeTone(QStringLiteral("Weg.wav"), -20);
    console.slot_laden(3, gone);
    QFile::remove(gone);
    const QString broken = writeTone(QStringLiteral("Kaputt.wav"), -20);
    console.slot_laden(4, broken);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
    }
    medium.setRules("{}");
    for (int n = 1; n <= 5; ++n) {
        ASSERT_NO_FATAL_FAILURE(waitForMeasurement(n));
    }
    EXPECT_EQ(text("SlotLoudness1"), QStringLiteral("still"));
    EXPECT_EQ(text("SlotLoudness2"), QStringLiteral("zu kurz zum Messen"));
    EXPECT_EQ(text("SlotLoudness3"), QStringLiteral("nicht messbar: Datei nicht lesbar"));
    EXPECT_EQ(text("SlotLoudness4"), QStringLiteral("nicht messbar: unbekanntes Format"));
    for (const char* name : {"SlotGain1", "SlotGain2", "SlotGain3", "SlotGain4"}) {
        EXPECT_EQ(text(QString::fromLatin1(name)), QStringLiteral("keine")) << name;
    }
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("SlotPeak3"))->isVisibleTo(&form));
}

TEST_F(SoundForm, CloseButtonHidesTheWindow)
{
    form.show();
    QTest::mouseClick(button("CloseButton"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
