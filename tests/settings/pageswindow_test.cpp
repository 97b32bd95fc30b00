// The pages window on the console model with the real engine (no-output device, clock advanced by the test): what its
// page buttons say, a show gathered from it, and a show on a medium that hangs, which leaves the window live and is
// said in it. Dialogs are answered in advance.
#include "console/jingleconsole.h"
#include "settings/dialogfolder.h"
#include "settings/pageswindow.h"
#include "support/enginefixture.h"
#include "support/findcontrol.h"
#include "support/medium/fuse_medium.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iostream>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

class PagesWindowTest : public EngineFixture
{
protected:
    PagesWindowTest()
    {
        engine->Init(0, rate, 0, nullptr, nullptr);
        console.setClock([this] { return clockMs; });
    }

    QPushButton* button(const char* name) const { return controlOf<QPushButton>(window, name); }
    QString pageText(int page) const
    {
        return button(QStringLiteral("PageButton%1").arg(page).toLatin1().constData())->text();
    }

    ScriptedDialogs dialogs;
    ScopedDialogSeam seam{dialogs};
    JingleConsole console{*engine};
    DialogFolder folder{dir.path()};
    PagesWindow window{console, folder};
    qint64 clockMs = 0;
};

// Each page's button names it after its number; the page shown is marked, and a page with a jingle playing says so.
TEST_F(PagesWindowTest, ThePageButtonsNameThePagesAndMarkTheShownAndThePlaying)
{
    ASSERT_EQ(console.addPage(QStringLiteral("Einmarsch")), 2);
    ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 3);
    console.showPage(3);
    console.slot_laden(1, writeWav(QStringLiteral("a.wav"), 5.0));
    ASSERT_TRUE(console.pressPlay(1));
    button("PageButton2")->click();

    const QString texts[] = {QStringLiteral("  1   Seite 1"), QStringLiteral("» 2   Einmarsch"),
                             QStringLiteral("  3   Pause   (spielt)")};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(pageText(page), texts[page - 1]);
        EXPECT_EQ(button(QStringLiteral("PageButton%1").arg(page).toLatin1().constData())->font().underline(),
                  page == 2);
    }
    window.show();
    EXPECT_FALSE(button("PageButton4")->isVisible());
}

// "Show sammeln …" asks where, gathers there and tells how it went in a report that blocks nothing.
TEST_F(PagesWindowTest, AGatheredShowIsToldInAReport)
{
    const QString jingle = writeWav(QStringLiteral("a.wav"), 1.0);
    console.slot_laden(1, jingle);
    QDir(dir.path()).mkdir(QStringLiteral("stick"));
    dialogs.queueSaveFileName(dir.filePath(QStringLiteral("stick/Turnier.kshow")));

    button("CollectShowButton")->click();

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_FALSE(dialogs.messages()[0].blocking);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Die Show wurde gesammelt in:\r\n") + dir.filePath(QStringLiteral("stick/Turnier"))
                  + QStringLiteral("\r\n1 Jingle, 1 Playliste."));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("stick/Turnier/Jingles/a.wav"))));
}

// A show file on a medium that hangs, as the program runs (background loads): the open returns at once, the window's
// timers fire and its buttons work meanwhile, the window says the folder does not answer, and once the medium
// answers the show opens and the note goes.
TEST_F(PagesWindowTest, AShowOnAHangingMediumLeavesTheWindowLiveAndIsSaid)
{
    klangor::test::FuseMedium medium(dir.path().toStdString());
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const QString onMedium = QString::fromStdString(medium.mountPoint().string());
    const QString source = QString::fromStdString(medium.source().string());
    testsupport::writeSineWav(source + QStringLiteral("/a.wav"), 1.0);
    writeFile(source + QStringLiteral("/a.lst"), (onMedium + QStringLiteral("/a.wav\r\n")).toUtf8());
    writeFile(source + QStringLiteral("/Show.kshow"), "Klangor-Show 1\r\nAuf dem Stick\ta.lst\r\n");
    console.setBackgroundLoads(true);
    ASSERT_EQ(console.addPage(QStringLiteral("zwei")), 2);
    auto* note = controlOf<QLabel>(window, "ShowNote");
    int ticks = 0;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    timer.start();
    sinceTick.start();

    medium.setRules(R"({"files": {"Show.kshow": {"hang_open": true}}})");
    dialogs.queueOpenFileName(onMedium + QStringLiteral("/Show.kshow"));
    button("OpenShowButton")->click();
    ASSERT_TRUE(medium.waitForHang("Show.kshow", 5s));
    const bool timerFired = QTest::qWaitFor([&] { return ticks >= 5; }, 10000);
    button("PageButton2")->click();
    const int shownWhileHanging = console.shownPage();
    const QString noteBeforeWatch = note->text();
    tick(console.findChild<QTimer*>(QStringLiteral("ShowReadWatch")));
    const QString noteWhileHanging = note->text();
    std::cout << "longest stall of the window's thread while a show opened on a hung medium: " << longestGap << " ms\n";
    medium.setRules("{}");

    EXPECT_TRUE(timerFired);
    EXPECT_EQ(shownWhileHanging, 2);
    EXPECT_EQ(noteBeforeWatch, QString());
    EXPECT_EQ(noteWhileHanging, QStringLiteral("Der Ordner antwortet nicht: ") + onMedium);
    ASSERT_TRUE(console.waitForLoads(30000));
    EXPECT_EQ(note->text(), QString());
    EXPECT_EQ(console.pageCount(), 1);
    EXPECT_EQ(console.pageName(1), QStringLiteral("Auf dem Stick"));
    EXPECT_EQ(pageText(1), QStringLiteral("» 1   Auf dem Stick"));
    EXPECT_EQ(console.slot(1, 1).title, QStringLiteral("a.wav"));
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
