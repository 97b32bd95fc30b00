#include "audio/engine/loudness_analyzer.h"

#include "audio/engine/decoder.h"
#include "audio/engine/loudness_cache.h"
#include "audio/engine/loudness_meter.h"
#include "audio/engine/true_peak.h"

#include <cmath>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <vector>

namespace klangor::audio {

namespace {

constexpr std::size_t kBlockFrames = 4096;

double toDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

Loudness failed(int error)
{
    Loudness result;
    result.status = LOUDNESS_FAILED;
    result.error = error;
    return result;
}

} // namespace

Loudness measureLoudness(std::unique_ptr<FileBytes> file, const std::atomic<bool>& cancel)
{
    ErrorCode error = OK;
    const auto decoder = openDecoder(std::move(file), error);
    if (!decoder) {
        return failed(error);
    }
    const DecoderInfo& info = decoder->info();
    LoudnessMeter loudness(info.rate, info.channels);
    TruePeakMeter truePeak(info.rate, info.channels);
    std::vector<float> block(kBlockFrames * static_cast<std::size_t>(info.channels));
    std::int64_t frames = 0;
    while (true) {
        if (cancel.load(std::memory_order_relaxed)) {
            return failed(ERROR_UNKNOWN);
        }
        const std::size_t got = decoder->read(block.data(), kBlockFrames);
        if (got == 0) {
            break;
        }
        loudness.add(block.data(), got);
        truePeak.add(block.data(), got);
        frames += static_cast<std::int64_t>(got);
    }
    if (frames == 0) {
        return failed(ERROR_CORRUPT);
    }

    Loudness result;
    result.truePeak = toDb(truePeak.peak());
    const double integrated = loudness.integrated();
    if (std::isnan(integrated)) {
        return failed(ERROR_CORRUPT); // samples that are no numbers or infinite: nothing to match by
    }
    result.integrated = integrated;
    if (std::isfinite(integrated)) {
        result.status = LOUDNESS_MEASURED;
    } else {
        // -infinity both when nothing passed the gates and when no 400 ms block was complete.
        result.integrated = -HUGE_VAL;
        result.status = frames * 10 < static_cast<std::int64_t>(info.rate) * 4 ? LOUDNESS_TOO_SHORT : LOUDNESS_SILENT;
    }
    return result;
}

LoudnessAnalyzer::LoudnessAnalyzer(std::string cacheDir, Done done)
    : cacheDir_(std::move(cacheDir))
    , done_(std::move(done))
{ }

LoudnessAnalyzer::~LoudnessAnalyzer()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        queue_.clear();
        cancelRunning_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LoudnessAnalyzer::request(std::uint64_t job, std::string path, std::unique_ptr<FileBytes> bytes)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{job, std::move(path), std::move(bytes)});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void LoudnessAnalyzer::cancel(std::uint64_t job)
{
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [job](const Job& queued) { return queued.id == job; });
    if (running_ == job) {
        cancelRunning_.store(true);
    }
}

Loudness LoudnessAnalyzer::analyze(Job& job)
{
    std::unique_ptr<FileBytes> file = std::move(job.bytes);
    if (!file) {
        // Too large to be held: opened once more and read as it is decoded, so memory stays small.
        ErrorCode error = OK;
        UniqueFd fd = openSoundFile(job.path, error);
        file = fd.get() < 0 ? nullptr : FileBytes::open(std::move(fd), 0, error);
        if (!file) {
            return failed(error);
        }
    }
    // The key is the file's as its bytes were opened: a file held in memory is measured and kept as it was loaded,
    // whatever has become of it on its medium since; should a file read from its medium change while it is read, the
    // entry is stale at once.
    const FileKey key{job.path, file->size(), file->modifiedNs()};
    if (auto cached = cacheLookup(cacheDir_, key)) {
        return *cached;
    }
    Loudness result = measureLoudness(std::move(file), cancelRunning_);
    if (!cancelRunning_.load()) {
        cacheStore(cacheDir_, key, result);
    }
    return result;
}

void LoudnessAnalyzer::run()
{
    pthread_setname_np(pthread_self(), "klangor-analysis");
    // Only when nothing else wants the processor: the output, the reader and the window always come first.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) {
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        running_ = job.id;
        cancelRunning_.store(false);
        lock.unlock();
        const Loudness result = analyze(job);
        lock.lock();
        const bool cancelled = cancelRunning_.load();
        running_ = 0;
        if (!cancelled) {
            // Without the lock: `done` takes the engine's, which a cancel() may hold while it waits for this one.
            lock.unlock();
            done_(job.id, result);
            lock.lock();
        }
    }
}

} // namespace klangor::audio
