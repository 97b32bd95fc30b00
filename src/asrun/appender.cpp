#include "asrun/appender.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asrun {

namespace {

// What follows up to appendRows runs in the child between its fork and its end: system calls only, since another
// thread of the program may have held any lock (the heap's among them) at the fork.

// The child's end of the channel, where the answers go.
constexpr int channelFd = 3;

// Whether the program no longer listens (it ended, or left the rows to its journal): it never writes to the channel,
// so the channel is readable only once its end is closed.
bool leftAlone()
{
    pollfd channel{channelFd, POLLIN, 0};
    return ::poll(&channel, 1, 0) != 0;
}

int makeFolder(const QByteArray& folder)
{
    struct stat st
    {
    };
    if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return 0;
    }
    char path[PATH_MAX];
    const qsizetype size = folder.size();
    if (size <= 0 || size >= PATH_MAX) {
        return ENAMETOOLONG;
    }
    std::memcpy(path, folder.constData(), std::size_t(size));
    path[size] = '\0';
    // Each parent first, as mkdir -p: only the folder itself decides.
    for (qsizetype i = 1; i <= size; ++i) {
        if (i < size && path[i] != '/') {
            continue;
        }
        const char kept = path[i];
        path[i] = '\0';
        if (::mkdir(path, 0755) != 0 && errno != EEXIST && i == size) {
            return errno;
        }
        path[i] = kept;
    }
    return 0;
}

// Whether `buffer` has a line as `append.seenStart` and `append.seenPlace` describe it, wholly within.
bool hasLine(const char* buffer, std::size_t size, const Append& append)
{
    const char* const end = buffer + size;
    const auto startSize = std::size_t(append.seenStart.size());
    const auto placeSize = std::size_t(append.seenPlace.size());
    for (const char* at = buffer; at < end;) {
        const char* start
            = static_cast<const char*>(::memmem(at, std::size_t(end - at), append.seenStart.constData(), startSize));
        if (start == nullptr) {
            return false;
        }
        const char* field = start + startSize;
        const char* next = static_cast<const char*>(std::memchr(field, ';', std::size_t(end - field)));
        if (next != nullptr && std::size_t(end - next - 1) >= placeSize
            && std::memcmp(next + 1, append.seenPlace.constData(), placeSize) == 0) {
            return true;
        }
        at = start + 1;
    }
    return false;
}

bool holds(const Append& append)
{
    const int fd = ::open(append.file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[64 * 1024];
    // The end of one read stays for the next, so that a line across the two is found: far more than a line's first
    // three fields.
    constexpr std::size_t keep = 512;
    std::size_t have = 0;
    bool found = false;
    while (!found) {
        const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += std::size_t(n);
        found = hasLine(buffer, have, append);
        if (have > keep) {
            std::memmove(buffer, buffer + have - keep, keep);
            have = keep;
        }
    }
    ::close(fd);
    return found;
}

int writeAll(int fd, const QByteArray& bytes, const textfile::SaveCalls& calls)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = calls.write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n == 0 || errno != EINTR) {
            return n == 0 ? EIO : errno;
        }
    }
    return 0;
}

// Appends one row; ECANCELED when the program stopped listening while a call on the medium hung: the row is then
// its journal's, and the next start writes it.
int appendOne(const Append& append, const textfile::SaveCalls& calls)
{
    if (const int error = makeFolder(append.folder)) {
        return error;
    }
    if (!append.seenStart.isEmpty() && holds(append)) {
        return 0;
    }
    if (leftAlone()) {
        return ECANCELED;
    }
    const int fd = ::open(append.file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    const off_t before = ::lseek(fd, 0, SEEK_END);
    int error = before < 0 ? errno : 0;
    if (error == 0 && before == 0) {
        error = writeAll(fd, append.header, calls);
    }
    if (error == 0) {
        error = writeAll(fd, append.row, calls);
    }
    if (error == 0 && calls.fsync(fd) != 0) {
        error = errno;
    }
    if (error != 0 && before >= 0) {
        // No half row stays behind to spoil the next one (where the medium still lets the file be cut).
        [[maybe_unused]] const int cut = ::ftruncate(fd, before);
    }
    ::close(fd);
    if (error == 0 && before == 0) {
        // A new day file: its name must be on the disk too.
        const int folder = ::open(append.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            calls.fsync(folder);
            ::close(folder);
        }
    }
    return error;
}

[[noreturn]] void runChild(int channel, const std::vector<Append>& rows, const textfile::SaveCalls& calls)
{
    // The session's end is the program's to handle: the rows under way are finished, not cut off.
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        ::sigaction(signal, &ignore, nullptr);
    }
    // The program's descriptors (its window system's connection, its sound server's, its lock) must not stay open
    // in a process that may hang on a medium long after the program has ended.
    if (channel != channelFd && ::dup2(channel, channelFd) != channelFd) {
        ::_exit(1);
    }
    ::close_range(channelFd + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (const Append& row : rows) {
        if (leftAlone()) {
            ::_exit(0);
        }
        const int error = appendOne(row, calls);
        // A program that no longer listens (it has ended) gets no row after this one: its journal keeps them.
        if (::send(channelFd, &error, sizeof error, MSG_NOSIGNAL) != ssize_t(sizeof error) || error != 0) {
            ::_exit(0);
        }
    }
    ::_exit(0);
}

} // namespace

void appendRows(const std::vector<Append>& rows, const textfile::SaveCalls& calls, int cancelFd,
                const std::function<void(int error)>& done)
{
    if (rows.empty()) {
        return;
    }
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        done(errno);
        return;
    }
    // No signal handler of the program may run in the child before it has set its own.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        runChild(channel[1], rows, calls);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(channel[1]);
    if (pid < 0) {
        ::close(channel[0]);
        done(forkError);
        return;
    }
    bool cancelled = false;
    for (std::size_t answered = 0; answered < rows.size();) {
        pollfd fds[2] = {{channel[0], POLLIN, 0}, {cancelFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            done(errno);
            break;
        }
        if (fds[1].revents != 0) {
            cancelled = true;
            break;
        }
        int error = 0;
        if (::recv(channel[0], &error, sizeof error, MSG_WAITALL) != ssize_t(sizeof error)) {
            error = EIO; // the process ended without its answer
        }
        done(error);
        ++answered;
        if (error != 0) {
            break;
        }
    }
    ::close(channel[0]);
    if (!cancelled) {
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace asrun
