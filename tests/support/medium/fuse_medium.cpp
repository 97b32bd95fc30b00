#include "fuse_medium.h"

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace klangor::test {

namespace {

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int run(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isMountPoint(const std::filesystem::path& path)
{
    struct stat here
    {
    };
    struct stat parent
    {
    };
    return ::stat(path.c_str(), &here) == 0 && ::stat(path.parent_path().c_str(), &parent) == 0
        && here.st_dev != parent.st_dev;
}

// Polls `done` every 10 ms for at most `limit`.
template <typename Done> bool pollFor(Done done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

FuseMedium::FuseMedium(const std::filesystem::path& folder)
    : source_(folder / "medium-source")
    , mount_(folder / "medium")
    , rules_(folder / "medium-rules.json")
    , status_(folder / "medium-status")
{
    for (const auto& dir : {source_, mount_, status_}) {
        std::filesystem::create_directories(dir);
    }
    setRules("{}");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return;
    }
    pid_ = spawn({"/usr/bin/python3", KLANGOR_MEDIUM_SCRIPT, source_, mount_, rules_, status_});
    if (pid_ < 0) {
        return;
    }
    mounted_ = pollFor([this] { return isMountPoint(mount_); }, std::chrono::seconds(10));
    if (!mounted_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

FuseMedium::~FuseMedium()
{
    if (pid_ <= 0) {
        return;
    }
    setRules("{}");
    if (mounted_) {
        run({"fusermount3", "-u", "-z", mount_.string()});
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!pollFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

void FuseMedium::setRules(const std::string& json)
{
    const auto temporary = rules_.string() + ".new";
    std::ofstream(temporary) << json;
    std::filesystem::rename(temporary, rules_);
}

bool FuseMedium::hanging(const std::string& name) const
{
    return std::filesystem::exists(status_ / ("hanging-" + name));
}

bool FuseMedium::waitForHang(const std::string& name, std::chrono::milliseconds limit) const
{
    return pollFor([&] { return hanging(name); }, limit);
}

bool FuseMedium::unmount()
{
    if (!mounted_ || run({"fusermount3", "-u", mount_.string()}) != 0) {
        return false;
    }
    mounted_ = false;
    return true;
}

} // namespace klangor::test
