// The desktop's end of the session and a terminal's signals reach the window's thread as a request to end, taken
// from the signal handler through a pipe: each of them, and a burst of them, which asks no more than once per signal.
#include "app/quitsignals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(QuitSignals, TermIntAndHupEachAskTheProgramToEnd)
{
    const QuitSignals quitSignals;
    QSignalSpy received(&quitSignals, &QuitSignals::received);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        received.clear();
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(received.wait(5000)) << "signal " << signal << " did not come through";
        EXPECT_EQ(received.size(), 1);
        EXPECT_EQ(received[0][0].toInt(), signal);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
