/*
 * Keeps loudness results on disk as small text entries, one for each hashed path. A store turns
 * key and result into text, writes that to a temporary file and renames it over the entry. A
 * lookup reads the entry back, parses the result's fields in the order they were written, then
 * serializes them again with the caller's key and accepts only identical text. That one comparison
 * checks size, time and path together. Nothing is held in memory between calls.
 */
#include "audio/engine/loudness_cache.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace klangor::audio {

namespace {

constexpr std::string_view kMagic = "klangor-loudness 1\n";
// An entry is a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kMaxEntry = 8192;

// Two paths with the same hash share one entry file: the later store wins, and the other path
// misses because the entry holds the full path.
std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        // Without the cast, bytes above 0x7f would be sign-extended where char is signed and hash
        // differently.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

const char* statusWord(LoudnessStatus status)
{
    switch (status) {
    case LOUDNESS_MEASURED:
        return "measured";
    case LOUDNESS_SILENT:
        return "silent";
    case LOUDNESS_TOO_SHORT:
        return "short";
    default:
        // Null marks a status that is not kept; cacheStore tests for it before serialize, which
        // needs a word.
        return nullptr;
    }
}

std::string number(double value)
{
    char text[64];
    // 17 significant digits bring a double back exactly, which the comparison in cacheLookup
    // relies on. Minus infinity is written as "-inf", which strtod reads again.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The path goes last, with its length in front: a path may hold any byte but NUL, a line break too.
std::string serialize(const FileKey& key, const Loudness& result)
{
    std::string out(kMagic);
    out += "size " + std::to_string(key.size) + "\n";
    out += "mtime " + std::to_string(key.mtimeNs) + "\n";
    out += std::string("status ") + statusWord(result.status) + "\n";
    out += "integrated " + number(result.integrated) + "\n";
    out += "truepeak " + number(result.truePeak) + "\n";
    // For "/a.ogg" this writes "path 6", a line break, then the path.
    out += "path " + std::to_string(key.path.size()) + "\n" + key.path + "\n";
    return out;
}

// The value of the line that starts with `name` and a space, at `at`; moves `at` past the line.
std::optional<std::string> field(const std::string& text, std::size_t& at, std::string_view name)
{
    // On a mismatch `at` stays put, so a line missing or out of order fails the fields after it
    // too. In "size 120\nmtime 5\n" from 0, "size" gives "120" and moves `at` to 9.
    if (text.compare(at, name.size(), name) != 0 || at + name.size() >= text.size() || text[at + name.size()] != ' ') {
        return std::nullopt;
    }
    const std::size_t start = at + name.size() + 1;
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    at = end + 1;
    return text.substr(start, end - start);
}

std::optional<double> parseDouble(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so "-14.2x" is refused here rather than
    // read as -14.2.
    if (end != text.c_str() + text.size() || std::isnan(value)) {
        return std::nullopt;
    }
    return value;
}

// Applied both before storing and after parsing, so an entry that was stored passes again when
// read.
bool plausible(const Loudness& r)
{
    // Far outside what 32-bit float audio can give: a damaged number.
    const bool peakOk = r.truePeak == -HUGE_VAL || (std::isfinite(r.truePeak) && r.truePeak < 200.0);
    switch (r.status) {
    case LOUDNESS_MEASURED:
        return std::isfinite(r.integrated) && r.integrated > -200.0 && r.integrated < 200.0 && std::isfinite(r.truePeak)
            && r.truePeak < 200.0;
    // A silent or very short file can still have a finite peak; with no signal at all it is minus
    // infinity.
    case LOUDNESS_SILENT:
    case LOUDNESS_TOO_SHORT:
        return r.integrated == -HUGE_VAL && peakOk;
    default:
        return false;
    }
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away;
    // O_NOFOLLOW refuses an entry that is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxEntry) {
        // One byte over the limit, so a file that grew after fstat shows up as too large in the
        // return below.
        text.resize(kMaxEntry + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return text.empty() || text.size() > kMaxEntry ? std::nullopt : std::optional<std::string>(std::move(text));
}

bool makeFolder(const std::string& dir)
{
    // Each missing parent too, as `mkdir -p`.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        // Starting at 1 skips a leading slash: "/a/b" makes "/a" at 2, then "/a/b" at 4.
        if (at == dir.size() || dir[at] == '/') {
            const std::string part = dir.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st
    {
    };
    // EEXIST is also given for a plain file of that name, so the result is checked to be a folder.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string cacheEntryPath(const std::string& cacheDir, const std::string& path)
{
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.loudness", static_cast<unsigned long long>(fnv1a(path)));
    return cacheDir + "/" + name;
}

std::optional<Loudness> cacheLookup(const std::string& cacheDir, const FileKey& key)
{
    if (cacheDir.empty()) {
        return std::nullopt;
    }
    const auto text = readSmallFile(cacheEntryPath(cacheDir, key.path));
    if (!text || text->compare(0, kMagic.size(), kMagic) != 0) {
        return std::nullopt;
    }
    std::size_t at = kMagic.size();
    // The key's lines come first and must be this file's; then the result, checked by writing it again: only an
    // entry exactly as cacheStore writes it counts.
    const auto size = field(*text, at, "size");
    const auto mtime = field(*text, at, "mtime");
    const auto status = field(*text, at, "status");
    const auto integrated = status ? field(*text, at, "integrated") : std::nullopt;
    const auto truePeak = integrated ? field(*text, at, "truepeak") : std::nullopt;
    // Each of the last three fields is looked for only if the one before was found, so truePeak
    // stands for status and integrated as well.
    if (!size || !mtime || !truePeak) {
        return std::nullopt;
    }
    Loudness result;
    if (*status == "measured") {
        result.status = LOUDNESS_MEASURED;
    } else if (*status == "silent") {
        result.status = LOUDNESS_SILENT;
    } else if (*status == "short") {
        result.status = LOUDNESS_TOO_SHORT;
    } else {
        return std::nullopt;
    }
    const auto i = parseDouble(*integrated);
    const auto p = parseDouble(*truePeak);
    if (!i || !p) {
        return std::nullopt;
    }
    result.integrated = *i;
    result.truePeak = *p;
    if (!plausible(result) || serialize(key, result) != *text) {
        return std::nullopt;
    }
    result.cached = true;
    return result;
}

bool cacheStore(const std::string& cacheDir, const FileKey& key, const Loudness& result)
{
    // The folder comes last, so a result that is not kept creates nothing on disk.
    if (cacheDir.empty() || !statusWord(result.status) || !plausible(result) || !makeFolder(cacheDir)) {
        return false;
    }
    const std::string entry = cacheEntryPath(cacheDir, key.path);
    std::string temporary = entry + ".XXXXXX";
    // mkostemp fills in the X's in place, so `temporary` then names the real file. It lies beside
    // the entry, as rename() can't cross file systems.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::string text = serialize(key, result);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the text, so the loop goes on from `done`; zero bytes
        // count as failure, or it might never end.
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close() stands first so that it runs even after a failed write; its own error also spoils
    // the entry.
    ok = ::close(fd) == 0 && ok;
    // rename() replaces whatever was there, a damaged entry too, in one step.
    if (!ok || ::rename(temporary.c_str(), entry.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace klangor::audio
