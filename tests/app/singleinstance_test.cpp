// One instance per user and display: the first claim wins, a second start hands its playlist over (also one made at
// the same moment as the first), an instance that never listens is given up on in time, and a lock left by a process
// that died never keeps the next start out.
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString name = QStringLiteral("klangor-test");

// The answer of a second start that runs on another thread, while this one serves (bounded).
bool answerOf(std::future<bool>& secondStart)
{
    for (int i = 0; i < 100 && secondStart.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        secondStart.wait_for(std::chrono::milliseconds(50));
    }
    return secondStart.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && secondStart.get();
}

TEST(SingleInstance, TheNameHoldsTheUserAndTheDisplayFitForAFileName)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", "localhost:10.0");
    EXPECT_EQ(SingleInstance::name(), QStringLiteral("klangor-%1-localhost_10.0").arg(getuid()));
    qputenv("WAYLAND_DISPLAY", "/run/user/1000/wayland-0");
    EXPECT_EQ(SingleInstance::name(), QStringLiteral("klangor-%1-_run_user_1000_wayland-0").arg(getuid()));
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);
    if (wayland.isNull()) {
        qunsetenv("WAYLAND_DISPLAY");
    }
}

TEST(SingleInstance, TheFirstClaimWinsUntilItsProgramEnds)
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstance>(dir.path(), name);
    ASSERT_TRUE(first->claim());
    EXPECT_FALSE(SingleInstance(dir.path(), name).claim());
    EXPECT_TRUE(SingleInstance(dir.path(), QStringLiteral("klangor-other-display")).claim());
    first.reset();
    EXPECT_TRUE(SingleInstance(dir.path(), name).claim());
}

// What a crash leaves: the lock file of a process that is gone, and its socket file.
TEST(SingleInstance, ALockAndSocketLeftByADeadProcessAreTakenOver)
{
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(name + ".lock");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        const bool locked = lock.tryLock(0);
        std::_Exit(locked ? 0 : 1); // no destructor: the lock stays
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));
    QFile socket(dir.filePath(name + ".socket"));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    SingleInstance instance(dir.path(), name);
    ASSERT_TRUE(instance.claim());
    // It listens: a second start reaches it.
    QSignalSpy startedAgain(&instance, &SingleInstance::startedAgain);
    auto handedOver = std::async(std::launch::async, [&dir] {
        return SingleInstance(dir.path(), name).claimOrHandOver({}, 5000) == SingleInstance::Start::HandedOver;
    });
    EXPECT_TRUE(startedAgain.wait(5000));
    EXPECT_TRUE(answerOf(handedOver));
}

TEST(SingleInstance, ASecondStartHandsItsPlaylistOverAndHearsThatItWasTaken)
{
    QTemporaryDir dir;
    SingleInstance running(dir.path(), name);
    ASSERT_TRUE(running.claim());
    QSignalSpy startedAgain(&running, &SingleInstance::startedAgain);
    const QString playlist = QStringLiteral("/home/op/Turnier \u00e4\n2.lst");
    auto handedOver = std::async(std::launch::async, [&dir, &playlist] {
        SingleInstance second(dir.path(), name);
        return second.claimOrHandOver({playlist}, 5000) == SingleInstance::Start::HandedOver;
    });
    ASSERT_TRUE(startedAgain.wait(5000));
    EXPECT_EQ(startedAgain.at(0).at(0).toString(), playlist);
    EXPECT_TRUE(answerOf(handedOver));
}

TEST(SingleInstance, NobodyListeningMeansNothingWasHandedOver)
{
    QTemporaryDir dir;
    // Where none runs, a start hands nothing over: it is the first itself, at once.
    EXPECT_EQ(SingleInstance(dir.path(), name).claimOrHandOver({QStringLiteral("/a.lst")}, 1000),
              SingleInstance::Start::First);
    EXPECT_FALSE(SingleInstance(dir.path(), name).handOverAction({RemoteAction::Kind::StopAll}, 1000));
}

// Two starts at the same moment (a double-click in a file manager opens two): one is the first and the other's
// playlist always reaches it, never "antwortet aber nicht" because the first had its lock but did not listen yet.
TEST(SingleInstance, TwoStartsAtOnceAlwaysFindEachOther)
{
    constexpr int pairs = 50;
    for (int pair = 0; pair < pairs; ++pair) {
        SCOPED_TRACE(pair);
        QTemporaryDir dir;
        std::array<QProcess, 2> starts;
        const std::array<QString, 2> files{dir.filePath(QStringLiteral("a.lst")),
                                           dir.filePath(QStringLiteral("b.lst"))};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            starts[i].start(QStringLiteral(KLANGOR_SINGLEINSTANCE_START), {dir.path(), files[i]});
        }
        for (QProcess& start : starts) {
            ASSERT_TRUE(start.waitForStarted());
        }
        // Both are up and wait on their input: let them go together.
        for (QProcess& start : starts) {
            start.write("\n");
        }
        for (QProcess& start : starts) {
            ASSERT_TRUE(start.waitForBytesWritten());
        }
        std::array<QString, 2> said;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            ASSERT_TRUE(starts[i].waitForFinished(20000));
            said[i] = QString::fromUtf8(starts[i].readAllStandardOutput()).trimmed();
            EXPECT_EQ(starts[i].exitCode(), 0) << said[i].toStdString();
        }
        const std::size_t first = said[0].startsWith(QStringLiteral("first")) ? 0 : 1;
        EXPECT_EQ(said[first].toStdString(), ("first, took " + files[1 - first]).toStdString());
        EXPECT_EQ(said[1 - first].toStdString(), "handed over");
    }
}

// A lock held by a program that runs but never listens (hung in its start): a second start and an action give up
// in the time they were given, and a start with no lock anywhere is the first at once.
TEST(SingleInstance, AnInstanceThatNeverListensIsGivenUpOnInTime)
{
    QTemporaryDir dir;
    QLockFile hung(dir.filePath(name + ".lock"));
    ASSERT_TRUE(hung.tryLock(0));
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(SingleInstance(dir.path(), name).claimOrHandOver({QStringLiteral("/a.lst")}, 300),
              SingleInstance::Start::NotAnswering);
    EXPECT_FALSE(SingleInstance(dir.path(), name).handOverAction({RemoteAction::Kind::StopAll}, 300));
    EXPECT_GE(waited.elapsed(), 600);
    EXPECT_LT(waited.elapsed(), 5000);

    hung.unlock();
    SingleInstance first(dir.path(), name);
    EXPECT_EQ(first.claimOrHandOver({}, 300), SingleInstance::Start::First);
}

TEST(SingleInstance, AnActionIsHandedOverAndOnlyTheCommandLinesActionsAreTaken)
{
    using Kind = RemoteAction::Kind;
    QTemporaryDir dir;
    SingleInstance running(dir.path(), name);
    ASSERT_TRUE(running.claim());
    std::vector<RemoteAction> requested;
    QObject::connect(&running, &SingleInstance::actionRequested,
                     [&requested](const RemoteAction& action) { requested.push_back(action); });
    QObject::connect(&running, &SingleInstance::startedAgain, [] { ADD_FAILURE() << "an action is no start"; });
    struct Case
    {
        RemoteAction action;
        bool taken;
    };
    const Case cases[] = {
        {{Kind::Press, 3}, true},
        {{Kind::Fade, 9}, true},
        {{Kind::FadeAll}, true},
        {{Kind::StopAll}, true},
        {{Kind::ToggleVolume}, true},
        {{.kind = Kind::Page, .page = 8}, true},
        {{.kind = Kind::Page, .page = 9}, false},
        {{.kind = Kind::Page, .page = 0}, false},
        {{.kind = Kind::Page, .slot = 1, .page = 1}, false},
        {{Kind::NextPage}, false}, // the pad's, not the command line's
        {{Kind::Press, 10}, false},
        {{Kind::Fade, 0}, false},
        {{Kind::Horn, 0, true}, false}, // the horn is held by hand, never from the command line
        {{Kind::Play, 1}, false},
        {{Kind(99)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action.kind));
        requested.clear();
        auto handedOver = std::async(
            std::launch::async, [&dir, &c] { return SingleInstance(dir.path(), name).handOverAction(c.action, 2000); });
        EXPECT_EQ(answerOf(handedOver), c.taken);
        QCoreApplication::processEvents();
        EXPECT_EQ(requested, c.taken ? std::vector<RemoteAction>{c.action} : std::vector<RemoteAction>());
    }
}

// A program that is ending lets go of its lock and its socket first, while it still runs: a start made meanwhile is a
// first start, and nobody hands it to the one that is ending.
TEST(SingleInstance, AReleasedInstanceIsNoLongerThere)
{
    QTemporaryDir dir;
    SingleInstance ending(dir.path(), name);
    ASSERT_TRUE(ending.claim());
    ending.release();
    EXPECT_EQ(SingleInstance(dir.path(), name).claimOrHandOver({}, 1000), SingleInstance::Start::First);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
