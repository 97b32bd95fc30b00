// The loudness cache: one small text file per sound file under the cache folder, named by a hash of the sound file's
// path and holding its path, size and modification time beside the result. A file that is not exactly as this code
// writes it (damaged, cut short, of another program or version, or for another file) is a miss, and the next store
// replaces it.
#pragma once

#include "audio/engine/engine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klangor::audio {

// What identifies a file's content for the cache.
struct FileKey
{
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0; // modification time, nanoseconds since the epoch

    bool operator==(const FileKey&) const = default;
};

// The file of the cache that would hold `path`'s entry.
std::string cacheEntryPath(const std::string& cacheDir, const std::string& path);

// A measured, silent or too short result kept for exactly `key`; nothing otherwise. The result has `cached` set.
std::optional<Loudness> cacheLookup(const std::string& cacheDir, const FileKey& key);
// Keeps a measured, silent or too short result (failures are not kept: the next try may read the file). Written to a
// new file that then replaces the entry, so a reader never sees half of it. Returns false when it could not write.
bool cacheStore(const std::string& cacheDir, const FileKey& key, const Loudness& result);

} // namespace klangor::audio
