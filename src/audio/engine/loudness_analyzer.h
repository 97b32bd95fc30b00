// Loudness analysis of sound files: integrated loudness and true peak after ITU-R BS.1770-4 / EBU R128 (our own
// meters, loudness_meter.h and true_peak.h, held against libebur128 in the tests), one file at a time on a thread of
// its own at the lowest priority. It decodes each file with a decoder of its own, so the stream that plays from the
// same file is never touched: a file held in memory from the bytes the stream plays (its medium may since have hung,
// gone or changed the file), a larger one from its medium once more. It keeps results in a cache by the file's path,
// size and modification time as the measured bytes were read.
#pragma once

#include "audio/engine/engine.h"
#include "audio/engine/file_bytes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace klangor::audio {

// Decodes the whole of `file` and measures it; gives up (LOUDNESS_FAILED, ERROR_UNKNOWN) as soon as `cancel` is set.
// Never LOUDNESS_NONE or LOUDNESS_PENDING.
Loudness measureLoudness(std::unique_ptr<FileBytes> file, const std::atomic<bool>& cancel);

class LoudnessAnalyzer
{
public:
    // `done` runs on the analysis thread with the job's id and its result, once for every job not cancelled before
    // it finished.
    using Done = std::function<void(std::uint64_t job, const Loudness& result)>;

    LoudnessAnalyzer(std::string cacheDir, Done done);
    // Ends the job that runs (without its `done`) and the thread.
    ~LoudnessAnalyzer();
    LoudnessAnalyzer(const LoudnessAnalyzer&) = delete;
    LoudnessAnalyzer& operator=(const LoudnessAnalyzer&) = delete;

    // Queues a job for the file at `path`: `bytes` are the bytes a stream holds of it in memory (shared, not copied),
    // null for a file read from its medium. The thread starts with the first job.
    void request(std::uint64_t job, std::string path, std::unique_ptr<FileBytes> bytes);
    // Drops a queued job, or stops the one that runs: its `done` does not run. Does not wait.
    void cancel(std::uint64_t job);

private:
    struct Job
    {
        std::uint64_t id;
        std::string path;
        std::unique_ptr<FileBytes> bytes;
    };

    void run();
    Loudness analyze(Job& job);

    const std::string cacheDir_;
    const Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::uint64_t running_ = 0; // id of the job under way, 0 for none
    std::atomic<bool> cancelRunning_{false};
    bool quit_ = false;
    std::thread thread_;
};

} // namespace klangor::audio
