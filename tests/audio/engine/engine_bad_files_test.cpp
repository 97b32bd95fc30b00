// Bad files through the engine's open, length and play: things that are not regular files (refused at once, never
// waited on).
#include "manual_engine.h"
#include "special_files.h"

#include <chrono>
#include <sys/stat.h>

namespace klangor::audio::test {
namespace {

using NotAFileTest = ManualEngineTest;

TEST_F(NotAFileTest, ANamedPipeIsRefusedAtOnce)
{
    for (const char* name : {"pipe.wav", "pipe.mp3"}) {
        SCOPED_TRACE(name);
        const auto fifo = dir_ / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::u16string wide = fifo.u16string();
        klangor::test::PipeWatchdog watchdog(fifo, std::chrono::seconds(5));
        EXPECT_EQ(engine_->StreamCreateFile(false, fifo.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTFILE);
        EXPECT_EQ(engine_->StreamCreateFile(false, wide.c_str(), 0, 0, UNICODE_PATH), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTFILE);
        EXPECT_FALSE(watchdog.fired()) << "opening the pipe waited for a writer";
    }
}

TEST_F(NotAFileTest, DevicesAndSocketsAreRefusedUnread)
{
    const auto socketPath = dir_ / "socket.wav";
    const klangor::test::SocketFile socket(socketPath);
    for (const std::filesystem::path& path : {std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/null"),
                                              std::filesystem::path("/dev/urandom"), socketPath}) {
        EXPECT_EQ(engine_->StreamCreateFile(false, path.c_str(), 0, 0, 0), 0u) << path;
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTFILE) << path;
    }
}

} // namespace
} // namespace klangor::audio::test
