/*
 * Runs a FUSE file system in a child Python process and controls it through files beside the
 * mount. Rules go to the process in a JSON file, and it reports hanging calls as marker files in a
 * status folder; both lie outside the mount, so using them cannot hang on it. The constructor
 * waits until the mount shows up as a device of its own, and the destructor lifts the rules,
 * unmounts and ends the process, in that order. pid_ and mounted_ are separate states: after
 * unmount() the process is still there to be ended.
 */
#include "support/medium/fuse_medium.h"

#include <csignal>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace klangor::test {

namespace {

// Starts a program, looked up in PATH unless its name has a slash, and returns without waiting for
// it; -1 means it could not be started. The caller must reap the child with waitpid.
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

// Waits for the program to end and returns its exit code, or -1 if it did not start or was ended
// by a signal.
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

// The device of the file system that `path` lies on, or nullopt when it cannot be reached (a medium whose process
// has ended answers ENOTCONN).
std::optional<dev_t> deviceOf(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? std::optional<dev_t>(st.st_dev) : std::nullopt;
}

// Whether `link` (a /proc entry) leads to `mount` or to something under it.
bool leadsInto(const std::filesystem::path& link, const std::string& mount)
{
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(link, error).string();
    // The character after the prefix must end a path component: with the mount at /t/medium,
    // /t/medium/a.wav matches but /t/medium-source/a.wav does not.
    return !error && target.compare(0, mount.size(), mount) == 0
        && (target.size() == mount.size() || target[mount.size()] == '/');
}

// Polls `done` every 10 ms for at most `limit`.
template <typename Done> bool pollFor(Done done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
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
    // Replaces any rules an earlier run left in the same folder, before the process is started.
    setRules("{}");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return;
    }
    // The medium is ours once the folder lies on a file system other than its parent's and other than the one it
    // lay on before: a medium left mounted there by an earlier run that ended early must not pass for it.
    const std::optional<dev_t> before = deviceOf(mount_);
    const std::optional<dev_t> parent = deviceOf(mount_.parent_path());
    pid_ = spawn({"/usr/bin/python3", KLANGOR_MEDIUM_SCRIPT, source_, mount_, rules_, status_});
    if (pid_ < 0) {
        return;
    }
    mounted_ = pollFor(
        [&] {
            const std::optional<dev_t> now = deviceOf(mount_);
            return now && now != parent && now != before;
        },
        std::chrono::seconds(10));
    // Killed and reaped, the child leaves pid_ at -1, so available() is false and the destructor
    // has nothing to end.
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
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which also
    // reaps it. The blocking wait is therefore needed only after SIGKILL.
    if (!pollFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

void FuseMedium::setRules(const std::string& json)
{
    const auto temporary = rules_.string() + ".new";
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // rename. The rename replaces the old rules in one step, and a reader never sees half a file.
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
    // On failure mounted_ stays true, so the destructor still unmounts, then lazily.
    if (!mounted_ || run({"fusermount3", "-u", mount_.string()}) != 0) {
        return false;
    }
    mounted_ = false;
    return true;
}

std::string FuseMedium::holders() const
{
    std::string found;
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        // Entries of /proc whose names are all digits are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::vector<std::filesystem::path> links{process->path() / "cwd", process->path() / "root"};
        // Kept apart from the outer error: a process that ends meanwhile, or whose descriptors may
        // not be read, cuts short its own list and not the whole search.
        std::error_code gone;
        for (std::filesystem::directory_iterator fd(process->path() / "fd", gone); !gone && fd != end;
             fd.increment(gone)) {
            links.push_back(fd->path());
        }
        for (const auto& link : links) {
            if (leadsInto(link, mount_.string())) {
                std::string name;
                std::getline(std::ifstream(process->path() / "comm"), name);
                found += (found.empty() ? "" : ", ") + pid + " (" + name + ") " + link.filename().string() + " -> "
                    + std::filesystem::read_symlink(link, gone).string();
            }
        }
    }
    return found.empty() ? "no process" : found;
}

} // namespace klangor::test
