#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace klangor::test {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : name_(name)
{
    if (const char* saved = std::getenv(name)) {
        saved_ = saved;
    }
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_);
}

PrivateSoundServer::PrivateSoundServer(const std::filesystem::path& dir)
    : dir_(dir)
    , socket_(dir / "native")
{
    std::ofstream(dir_ / "server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                      << socket_.string() << "\n"
                                      << "load-module module-null-sink sink_name=klangor_null rate=44100 channels=2\n"
                                      << "set-default-sink klangor_null\n";
}

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

std::string PrivateSoundServer::address() const
{
    return "unix:" + socket_.string();
}

bool PrivateSoundServer::start()
{
    const std::string home = dir_.string();
    const std::string config = (dir_ / "server.pa").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        std::freopen("/dev/null", "w", stderr);
        ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                 "--use-pid-file=no", "-n", "-F", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string probe = "PULSE_SERVER=" + address() + " pactl info >/dev/null 2>&1";
    for (int tries = 0; tries < 100; ++tries) {
        if (std::system(probe.c_str()) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void PrivateSoundServer::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void PrivateSoundServer::stall()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
    }
}

void PrivateSoundServer::resume()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

NullSink::NullSink(std::string name, std::string description)
    : name_(std::move(name))
    , description_(std::move(description))
{
    plug();
}

NullSink::~NullSink()
{
    pull();
}

bool NullSink::plug()
{
    const std::string command = "pactl load-module module-null-sink rate=44100 channels=2 sink_name=" + name_
        + " sink_properties=device.description=" + description_;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    module_ = std::atoi(output.c_str());
    return module_ > 0;
}

void NullSink::pull()
{
    if (module_ > 0) {
        std::system(("pactl unload-module " + std::to_string(module_) + " >/dev/null 2>&1").c_str());
        module_ = 0;
    }
}

} // namespace klangor::test
