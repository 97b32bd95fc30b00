// The pages of the show on the real engine: jingles play on, count down, fade and end on pages that are not shown,
// the Esc rule, stop-all and the volume switch reach every page, a removed page's jingles stop with it, and
// playlists load into a page that is not shown. Timers are driven by calling their handlers, the engine by advancing
// its clock.
#include "console/consolefixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>

namespace audio = klangor::audio;

namespace {

using State = JingleConsole::SlotState;

class ConsolePages : public ConsoleFixture
{
protected:
    // The countdown and fade timers of slot n of the page in deck bank `bank` (0 for the first page).
    QTimer* countdownTimer(int bank, int n) const { return timer(bank, countdownNames[n]); }
    QTimer* fadeTimer(int bank, int n) const { return timer(bank, fadeNames[n]); }

    QTimer* timer(int bank, const char* name) const
    {
        QString objectName = QString::fromLatin1(name);
        if (bank > 0) {
            objectName += u'_' + QString::number(bank + 1);
        }
        return console.findChild<QTimer*>(objectName);
    }

    static void tick(QTimer* timer) { QMetaObject::invokeMethod(timer, "timeout"); }

    // A second page with a jingle of `seconds` in slot 1, shown; the first page's slot 1 holds one too.
    void twoPagesWithJingles(double seconds = 10.0)
    {
        console.slot_laden(1, writeWav(QStringLiteral("page1.wav"), seconds));
        ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 2);
        console.showPage(2);
        console.slot_laden(1, writeWav(QStringLiteral("page2.wav"), seconds));
        console.showPage(1);
    }

    QString writeList(const QString& name, const QStringList& files)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((files.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        return path;
    }

    static constexpr const char* countdownNames[]
        = {"", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6", "Timer7", "Timer8", "Timer9", "Timer10"};
    static constexpr const char* fadeNames[]
        = {"", "Timer1", "Timer11", "Timer12", "Timer13", "Timer14", "Timer15", "Timer18", "Timer19", "Timer20"};
};

TEST_F(ConsolePages, AFirstConsoleHasOnePageShown)
{
    EXPECT_EQ(console.pageCount(), 1);
    EXPECT_EQ(console.shownPage(), 1);
    EXPECT_EQ(console.pageName(1), QStringLiteral("Seite 1"));
    EXPECT_FALSE(console.removePage(1));
    EXPECT_EQ(console.snapshot().pages.size(), 1u);
}

TEST_F(ConsolePages, ASwitchShowsTheOtherPageWhileBothPlayOn)
{
    twoPagesWithJingles();
    ASSERT_TRUE(console.pressSlot(1));
    const audio::Handle first = stream(1);
    QSignalSpy shown(&console, &JingleConsole::pageShown);
    QSignalSpy changed(&console, &JingleConsole::slotChanged);

    console.showPage(2);

    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0][0].toInt(), 2);
    // Every slot of the new page is drawn.
    ASSERT_EQ(changed.size(), JingleConsole::slotCount);
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        EXPECT_EQ(changed[n - 1][0].toInt(), n);
    }
    EXPECT_EQ(console.slot(1).title, QStringLiteral("page2.wav"));
    EXPECT_EQ(console.state(1), State::Ready);
    EXPECT_EQ(console.state(1, 1), State::Playing);
    EXPECT_TRUE(console.pagePlaying(1));
    EXPECT_FALSE(console.pagePlaying(2));

    // A jingle of the page shown starts at once, and the first plays on.
    ASSERT_TRUE(console.pressSlot(1));
    play(1.0);
    EXPECT_EQ(engine->ChannelIsActive(first), audio::ACTIVE_PLAYING);
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
    EXPECT_EQ(console.lied(), stream(1)); // the spectrum follows the start last
    const ConsoleSnapshot snapshot = console.snapshot();
    EXPECT_EQ(snapshot.shownPage, 2);
    ASSERT_EQ(snapshot.pages.size(), 2u);
    EXPECT_EQ(snapshot.pages[1].name, QStringLiteral("Pause"));
    EXPECT_TRUE(snapshot.pages[0].playing);
    EXPECT_TRUE(snapshot.pages[1].playing);
}

// The first page's countdown runs on while the second is shown; it speaks of its page only, and back on its page the
// slot shows what it would have shown had the page never been left.
TEST_F(ConsolePages, AHiddenPageCountsDownAndIsToldByPage)
{
    twoPagesWithJingles();
    ASSERT_TRUE(console.pressSlot(1));
    console.showPage(2);
    QSignalSpy changed(&console, &JingleConsole::slotChanged);
    QSignalSpy pageChanged(&console, &JingleConsole::pageSlotChanged);

    play(1.0);
    tick(countdownTimer(0, 1));
    play(1.0);
    tick(countdownTimer(0, 1));

    EXPECT_TRUE(changed.isEmpty());
    ASSERT_EQ(pageChanged.size(), 2);
    EXPECT_EQ(pageChanged[0], (QList<QVariant>{1, 1}));
    EXPECT_EQ(console.slot(1, 1).countdown, 8);
    console.showPage(1);
    EXPECT_EQ(console.slot(1).countdown, 8);
    EXPECT_EQ(console.state(1), State::Playing);
}

TEST_F(ConsolePages, AJingleEndsAndFadesOutOnAHiddenPage)
{
    twoPagesWithJingles(2.0);
    console.slot_laden(2, writeWav(QStringLiteral("fading.wav"), 10.0));
    ASSERT_TRUE(console.pressSlot(1));
    ASSERT_TRUE(console.pressSlot(2));
    console.fadeClick(2);
    console.showPage(2);
    QSignalSpy stopped(&console, &JingleConsole::slotStopped);
    QSignalSpy pageStopped(&console, &JingleConsole::pageSlotStopped);

    play(2.5); // slot 1 ends; slot 2's fade has slid its volume down
    tick(fadeTimer(0, 2));

    EXPECT_TRUE(stopped.isEmpty());
    ASSERT_EQ(pageStopped.size(), 2);
    EXPECT_EQ(pageStopped[0], (QList<QVariant>{1, 1}));
    EXPECT_EQ(pageStopped[1], (QList<QVariant>{1, 2}));
    EXPECT_EQ(console.state(1, 1), State::Ready);
    EXPECT_EQ(console.state(1, 2), State::Ready);
    EXPECT_EQ(engine->ChannelIsActive(console.slot(1, 2).stream), audio::ACTIVE_STOPPED);
    EXPECT_FALSE(countdownTimer(0, 1)->isActive());
    EXPECT_FALSE(console.pagePlaying(1));
}

TEST_F(ConsolePages, EscAndStopAllReachEveryPage)
{
    struct Case
    {
        const char* name;
        std::function<void(JingleConsole&, qint64&)> stop;
    };
    const Case cases[] = {
        {"Esc twice",
         [](JingleConsole& c, qint64& clockMs) {
             c.escapePressed();
             clockMs += 500;
             c.escapePressed();
         }},
        {"stop all", [](JingleConsole& c, qint64&) { c.stopAll(); }},
    };
    twoPagesWithJingles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clockMs += 10000;
        console.showPage(1);
        ASSERT_TRUE(console.pressSlot(1));
        console.showPage(2);
        ASSERT_TRUE(console.pressSlot(1));
        QSignalSpy stopping(&console, &JingleConsole::allStopping);

        c.stop(console, clockMs);

        EXPECT_EQ(stopping.size(), 1);
        for (const int page : {1, 2}) {
            SCOPED_TRACE(page);
            EXPECT_EQ(console.state(page, 1), State::Ready);
            EXPECT_EQ(engine->ChannelIsActive(console.slot(page, 1).stream), audio::ACTIVE_STOPPED);
        }
    }
}

TEST_F(ConsolePages, TheFirstEscFadesEveryPage)
{
    twoPagesWithJingles();
    ASSERT_TRUE(console.pressSlot(1));
    console.showPage(2);

    console.escapePressed();

    EXPECT_EQ(console.state(1, 1), State::Fading);
    EXPECT_TRUE(fadeTimer(0, 1)->isActive());
}

TEST_F(ConsolePages, TheVolumeSwitchReachesSlotsOneToSevenOfEveryPage)
{
    twoPagesWithJingles();
    console.showPage(2);
    console.slot_laden(8, writeWav(QStringLiteral("page2 slot8.wav"), 2.0));
    const float slot8Volume = volume(console.slot(2, 8).stream);

    console.toggleVolume();

    EXPECT_FLOAT_EQ(volume(console.slot(1, 1).stream), 0.4f);
    EXPECT_FLOAT_EQ(volume(console.slot(2, 1).stream), 0.4f);
    EXPECT_FLOAT_EQ(volume(console.slot(2, 8).stream), slot8Volume);
}

// The bounce guard holds back a second press on the same slot: slot 1 of another page is another slot.
TEST_F(ConsolePages, APressOnAnotherPagesSlotIsNoBounce)
{
    twoPagesWithJingles();
    ASSERT_TRUE(console.pressSlot(1));
    console.showPage(2);
    clockMs += 50;

    EXPECT_TRUE(console.pressSlot(1));
}

TEST_F(ConsolePages, ARemovedPagesJinglesStopWithIt)
{
    twoPagesWithJingles();
    console.showPage(2);
    ASSERT_TRUE(console.pressSlot(1));
    const audio::Handle playing = stream(1);
    QSignalSpy stopped(&console, &JingleConsole::pageSlotStopped);
    QSignalSpy shown(&console, &JingleConsole::pageShown);

    ASSERT_TRUE(console.removePage(2));

    EXPECT_EQ(console.pageCount(), 1);
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0], (QList<QVariant>{2, 1}));
    EXPECT_EQ(engine->ChannelIsActive(playing), audio::ACTIVE_STOPPED);
    // The page before takes its place on the screen.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0][0].toInt(), 1);
    EXPECT_EQ(console.slot(1).title, QStringLiteral("page1.wav"));

    // A page added later starts empty, though it gets the removed page's slots in the deck.
    ASSERT_EQ(console.addPage(QStringLiteral("neu")), 2);
    EXPECT_EQ(console.slot(2, 1).stream, 0u);
    EXPECT_TRUE(console.slot(2, 1).title.isNull());
    EXPECT_EQ(console.playlist(2).lines(), QStringList(9, QStringLiteral("...")));
}

// Removing a page before the one shown keeps the shown one, whose jingle plays on under its new number.
TEST_F(ConsolePages, RemovingAnEarlierPageKeepsTheShownOnePlaying)
{
    twoPagesWithJingles();
    ASSERT_EQ(console.addPage(QStringLiteral("drei")), 3);
    console.showPage(3);
    console.slot_laden(1, writeWav(QStringLiteral("page3.wav"), 10.0));
    ASSERT_TRUE(console.pressSlot(1));

    ASSERT_TRUE(console.removePage(1));

    EXPECT_EQ(console.shownPage(), 2);
    EXPECT_EQ(console.pageName(2), QStringLiteral("drei"));
    EXPECT_EQ(console.state(1), State::Playing);
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
    play(1.0);
    tick(countdownTimer(2, 1));
    EXPECT_EQ(console.slot(1).countdown, 9);
}

TEST_F(ConsolePages, AShowHasEightPagesAtMost)
{
    for (int page = 2; page <= JingleConsole::maxPages; ++page) {
        EXPECT_EQ(console.addPage(QString::number(page)), page);
    }
    EXPECT_EQ(console.addPage(QStringLiteral("neun")), 0);
    EXPECT_EQ(console.pageCount(), JingleConsole::maxPages);
}

// A playlist loaded into a page that is not shown fills that page only; the page shown is not redrawn.
TEST_F(ConsolePages, APlaylistLoadsIntoAHiddenPage)
{
    twoPagesWithJingles();
    ASSERT_TRUE(console.pressSlot(1));
    const QString list = writeList(QStringLiteral("zwei.lst"),
                                   {writeWav(QStringLiteral("a.wav"), 1.0), writeWav(QStringLiteral("b.wav"), 1.0)});
    QSignalSpy changed(&console, &JingleConsole::slotChanged);

    QString message;
    ASSERT_TRUE(console.loadPlaylist(2, list, &message)) << message.toStdString();

    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(console.slot(2, 1).title, QStringLiteral("a.wav"));
    EXPECT_EQ(console.slot(2, 2).title, QStringLiteral("b.wav"));
    EXPECT_EQ(console.pagePlaylistFile(2), list);
    EXPECT_EQ(console.slot(1).title, QStringLiteral("page1.wav"));
    EXPECT_EQ(console.state(1), State::Playing);
}

// In the background, playlists asked for different pages all arrive; for one page, the last one asked for wins.
TEST_F(ConsolePages, BackgroundReadsForSeveralPagesAllArrive)
{
    ASSERT_EQ(console.addPage(QStringLiteral("zwei")), 2);
    ASSERT_EQ(console.addPage(QStringLiteral("drei")), 3);
    console.setBackgroundLoads(true);
    const QString one = writeList(QStringLiteral("eins.lst"), {writeWav(QStringLiteral("1.wav"), 1.0)});
    const QString two = writeList(QStringLiteral("zwei.lst"), {writeWav(QStringLiteral("2.wav"), 1.0)});
    const QString late = writeList(QStringLiteral("spaet.lst"), {writeWav(QStringLiteral("3.wav"), 1.0)});
    QString message;

    ASSERT_TRUE(console.loadPlaylist(1, one, &message));
    ASSERT_TRUE(console.loadPlaylist(2, two, &message));
    ASSERT_TRUE(console.loadPlaylist(3, one, &message));
    ASSERT_TRUE(console.loadPlaylist(3, late, &message));
    ASSERT_TRUE(console.waitForLoads(10000));

    EXPECT_EQ(console.slot(1, 1).title, QStringLiteral("1.wav"));
    EXPECT_EQ(console.slot(2, 1).title, QStringLiteral("2.wav"));
    EXPECT_EQ(console.slot(3, 1).title, QStringLiteral("3.wav"));
    EXPECT_TRUE(reports.empty());
}

// A read under way for a page that is removed meanwhile reaches no page, not even one added in its place.
TEST_F(ConsolePages, AReadForARemovedPageIsDropped)
{
    ASSERT_EQ(console.addPage(QStringLiteral("zwei")), 2);
    console.setBackgroundLoads(true);
    const QString list = writeList(QStringLiteral("zwei.lst"), {writeWav(QStringLiteral("2.wav"), 1.0)});
    QString message;
    ASSERT_TRUE(console.loadPlaylist(2, list, &message));

    ASSERT_TRUE(console.removePage(2));
    ASSERT_EQ(console.addPage(QStringLiteral("neu")), 2);
    ASSERT_TRUE(console.waitForLoads(10000));

    EXPECT_EQ(console.slot(2, 1).stream, 0u);
    EXPECT_TRUE(console.slot(2, 1).title.isNull());
}

} // namespace

namespace {

class ConsoleShows : public ConsolePages
{
protected:
    // A show of `count` pages, page p's slot 1 holding "p.wav", its playlist "p.lst".
    std::vector<showfile::Page> writeShow(int count)
    {
        std::vector<showfile::Page> pages;
        for (int p = 1; p <= count; ++p) {
            const QString name = QString::number(p);
            pages.push_back({QStringLiteral("Seite ") + name,
                             writeList(name + QStringLiteral(".lst"), {writeWav(name + QStringLiteral(".wav"), 5.0)})});
        }
        return pages;
    }
};

TEST_F(ConsoleShows, AShowReplacesThePagesAndStopsThoseItRemoves)
{
    twoPagesWithJingles();
    ASSERT_EQ(console.addPage(QStringLiteral("drei")), 3);
    console.showPage(3);
    console.slot_laden(4, writeWav(QStringLiteral("old.wav"), 5.0));
    ASSERT_TRUE(console.pressSlot(4));
    const audio::Handle removedJingle = stream(4);
    const auto pages = writeShow(2);

    console.openShow(pages);

    EXPECT_EQ(console.pageCount(), 2);
    EXPECT_EQ(engine->ChannelIsActive(removedJingle), audio::ACTIVE_STOPPED);
    for (const int page : {1, 2}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(console.pageName(page), pages[std::size_t(page - 1)].name);
        EXPECT_EQ(console.slot(page, 1).title, QString::number(page) + QStringLiteral(".wav"));
        EXPECT_EQ(console.pagePlaylistFile(page), pages[std::size_t(page - 1)].playlist);
    }
    EXPECT_TRUE(reports.empty());
}

// A playlist of the show that is not there is reported; its page is there, empty, and the others load.
TEST_F(ConsoleShows, AMissingPlaylistLeavesItsPageEmpty)
{
    twoPagesWithJingles();
    auto pages = writeShow(3);
    pages[1].playlist = dir.filePath(QStringLiteral("weg.lst"));

    console.openShow(pages);

    ASSERT_EQ(console.pageCount(), 3);
    EXPECT_EQ(console.pageName(2), QStringLiteral("Seite 2"));
    EXPECT_EQ(console.slot(2, 1).stream, 0u); // the old page 2's jingle is gone
    EXPECT_EQ(console.playlist(2).lines(), QStringList(9, QStringLiteral("...")));
    EXPECT_EQ(console.slot(3, 1).title, QStringLiteral("3.wav"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Die Playliste konnte nicht gelesen werden:\r\n")
                                      + dir.filePath(QStringLiteral("weg.lst"))))
        << reports[0].toStdString();
}

// Saved: every page's playlist (a page without a file gets one named after it beside the show), then the show, which
// opens to the same pages.
TEST_F(ConsoleShows, ASavedShowOpensAgain)
{
    console.openShow(writeShow(1));
    ASSERT_EQ(console.addPage(QStringLiteral("Pausen/Ende")), 2);
    console.showPage(2);
    const QString jingle = writeWav(QStringLiteral("pause.wav"), 2.0);
    console.slot_laden(2, jingle);
    QDir(dir.path()).mkdir(QStringLiteral("show"));
    const QString show = dir.filePath(QStringLiteral("show/Turnier.kshow"));
    QString reason;

    ASSERT_TRUE(console.saveShow(show, &reason)) << reason.toStdString();

    EXPECT_EQ(console.pagePlaylistFile(2), dir.filePath(QStringLiteral("show/Pausen_Ende.lst")));
    console.clearPage(2);
    QString message;
    ASSERT_TRUE(console.openShowFile(show, &message)) << message.toStdString();
    EXPECT_EQ(console.pageName(2), QStringLiteral("Pausen/Ende"));
    EXPECT_EQ(console.slot(2, 2).path, jingle);
    EXPECT_EQ(console.slot(1, 1).title, QStringLiteral("1.wav"));
}

// Playlist files in passing folders (those restores read through, which go) are never named by a saved show: their
// pages get files of their own beside it, never over one there, and the show opens to the same pages once the folders
// are gone, with all in them. A folder of the same name elsewhere is the operator's own.
TEST_F(ConsoleShows, AShowSavedFromPassingFoldersKeepsItsPlaylistsBesideIt)
{
    struct Case
    {
        QString name;
        QString playlist; // where the page's playlist is when the show is saved
        QString savedAs; // where the saved show names it
    };
    const std::vector<Case> cases{
        {QStringLiteral("Seite 1"), QStringLiteral("state/wiederhergestellt-a1b2c3/Seite 1.lst"),
         QStringLiteral("show/Seite 1 (2).lst")},
        {QStringLiteral("Pause"), QStringLiteral("state/wiederhergestellt-a1b2c3/Seite 2.lst"),
         QStringLiteral("show/Pause.lst")},
        {QStringLiteral("Ehrung"), QStringLiteral("tmp/klangor-wiederhergestellt-x9y8z7/Seite 3.lst"),
         QStringLiteral("show/Ehrung.lst")},
        {QStringLiteral("Eigene"), QStringLiteral("wiederhergestellt-meins/eigene.lst"),
         QStringLiteral("wiederhergestellt-meins/eigene.lst")},
        {QStringLiteral("Tiefer"), QStringLiteral("state/wiederhergestellt-a1b2c3/alt/tiefer.lst"),
         QStringLiteral("show/Tiefer.lst")},
    };
    const QDir root(dir.path());
    std::vector<showfile::Page> pages;
    QStringList jingles;
    for (const Case& c : cases) {
        root.mkpath(QFileInfo(root.filePath(c.playlist)).path());
        jingles << writeWav(c.name + QStringLiteral(".wav"), 1.0);
        pages.push_back({c.name, writeList(c.playlist, {jingles.back()})});
    }
    root.mkpath(QStringLiteral("show"));
    const QString theirs = writeList(QStringLiteral("show/Seite 1.lst"), {QStringLiteral("/andere/liste.wav")});
    console.setPassingPlaylistFolders({root.filePath(QStringLiteral("state/wiederhergestellt-")),
                                       root.filePath(QStringLiteral("tmp/klangor-wiederhergestellt-"))});
    console.openShow(pages);
    const QString show = root.filePath(QStringLiteral("show/Abend.kshow"));
    QString reason;

    ASSERT_TRUE(console.saveShow(show, &reason)) << reason.toStdString();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(console.pagePlaylistFile(int(i) + 1).toStdString(), root.filePath(cases[i].savedAs).toStdString());
    }
    QFile other(theirs);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("/andere/liste.wav\r\n"));
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("state/wiederhergestellt-a1b2c3"))).removeRecursively());
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("tmp"))).removeRecursively());
    for (int page = 1; page <= console.pageCount(); ++page) {
        console.clearPage(page);
    }
    QString message;
    ASSERT_TRUE(console.openShowFile(show, &message)) << message.toStdString();
    ASSERT_EQ(console.pageCount(), int(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(console.pageName(int(i) + 1), cases[i].name);
        EXPECT_EQ(console.slot(int(i) + 1, 1).path, jingles[int(i)]);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConsoleShows, ADamagedShowFileChangesNothing)
{
    twoPagesWithJingles();
    ASSERT_TRUE(console.pressSlot(1));
    const QString show
        = writeList(QStringLiteral("kaputt.kshow"), {QStringLiteral("Klangor-Show 1"), QStringLiteral("ohne Tab")});
    QString message;

    EXPECT_FALSE(console.openShowFile(show, &message));

    EXPECT_EQ(message,
              QStringLiteral("Die Show konnte nicht geöffnet werden:\r\n") + show
                  + QStringLiteral("\r\nDie Datei ist keine Klangor-Show: Zeile 2 nennt keine Playliste."));
    EXPECT_EQ(console.pageCount(), 2);
    EXPECT_EQ(console.pageName(2), QStringLiteral("Pause"));
    EXPECT_EQ(console.state(1), State::Playing);
}

} // namespace

namespace {

// Several playlists, as a command line or a second start names them, open as pages named after their files; they
// load in the background into pages that are not shown.
TEST_F(ConsoleShows, SeveralPlaylistsOpenAsPagesNamedAfterTheirFiles)
{
    console.setBackgroundLoads(true);
    const auto pages = writeShow(3);
    QStringList files;
    for (const auto& page : pages) {
        files << page.playlist;
    }
    QString message;
    ASSERT_TRUE(console.openFiles(files, &message)) << message.toStdString();
    ASSERT_TRUE(console.waitForLoads(10000));

    ASSERT_EQ(console.pageCount(), 3);
    EXPECT_EQ(console.shownPage(), 1);
    for (const int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(console.pageName(page), QString::number(page));
        EXPECT_EQ(console.slot(page, 1).title, QString::number(page) + QStringLiteral(".wav"));
    }
    EXPECT_TRUE(reports.empty());
}

// One file is what it always was: a playlist for the page shown; a show file opens the show.
TEST_F(ConsoleShows, OneFileIsAPlaylistForThePageShownOrAShow)
{
    twoPagesWithJingles();
    console.showPage(2);
    const QString list = writeList(QStringLiteral("eine.lst"), {writeWav(QStringLiteral("x.wav"), 1.0)});
    QString message;

    ASSERT_TRUE(console.openFiles({list}, &message)) << message.toStdString();
    EXPECT_EQ(console.slot(2, 1).title, QStringLiteral("x.wav"));
    EXPECT_EQ(console.slot(1, 1).title, QStringLiteral("page1.wav"));
    EXPECT_EQ(console.pageName(2), QStringLiteral("Pause"));

    const QString show = dir.filePath(QStringLiteral("s.kshow"));
    ASSERT_TRUE(console.saveShow(show, &message)) << message.toStdString();
    ASSERT_TRUE(console.addPage(QStringLiteral("drei")));
    ASSERT_TRUE(console.openFiles({show}, &message)) << message.toStdString();
    EXPECT_EQ(console.pageCount(), 2);
}

} // namespace
