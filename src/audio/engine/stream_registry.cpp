/*
 * Owns the streams and tracks each handle from reservation to release. reserve() claims a handle
 * before its stream is listed, add() posts the voice to the device and lists the stream, and
 * free() unlists it but parks it in detaching_, because the device was given a pointer to the
 * voice. reclaim() destroys parked streams once their voice is marked detached, so it has to run
 * after free().
 */
#include "audio/engine/stream_registry.h"

#include <algorithm>

namespace klangor::audio {

StreamRegistry::~StreamRegistry() = default;

Stream* StreamRegistry::find(Handle handle)
{
    const auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second.get();
}

// Handles count up and skip those in use, so a freed one comes back only after four billion others.
Handle StreamRegistry::next()
{
    do {
        ++lastHandle_;
    } while (lastHandle_ == 0 || streams_.contains(lastHandle_)
             || std::any_of(creating_.begin(), creating_.end(), [&](const auto& c) { return c.first == lastHandle_; }));
    return lastHandle_;
}

// Until unreserve(), the handle is taken for next() and counts in roomOn(); add() does not clear
// the reservation.
Handle StreamRegistry::reserve(Device& device)
{
    const Handle handle = next();
    creating_.emplace_back(handle, &device);
    return handle;
}

void StreamRegistry::unreserve(Handle handle)
{
    std::erase_if(creating_, [&](const auto& c) { return c.first == handle; });
}

bool StreamRegistry::roomOn(const Device& device) const
{
    std::size_t count = 0;
    for (const auto& [handle, on] : creating_) {
        count += on == &device ? 1 : 0;
    }
    for (const auto& [handle, stream] : streams_) {
        count += stream->device == &device ? 1 : 0;
    }
    // A freed stream still fills a place until reclaim() drops it.
    for (const auto& stream : detaching_) {
        count += stream->device == &device ? 1 : 0;
    }
    return count < Mixer::kMaxVoices;
}

bool StreamRegistry::add(std::unique_ptr<Stream> stream, Handle handle, Device& device)
{
    stream->handle = handle;
    stream->device = &device;
    // Posted before listing, so on failure the stream is destroyed and find() never returns it.
    if (!device.post({MixerCommand::Kind::Add, stream->voice.get()})) {
        return false;
    }
    streams_.emplace(handle, std::move(stream));
    return true;
}

bool StreamRegistry::free(Handle handle)
{
    const auto it = streams_.find(handle);
    if (it == streams_.end()) {
        return false;
    }
    std::unique_ptr<Stream> stream = std::move(it->second);
    streams_.erase(it);
    // If the post fails, removePending makes reclaim() try it again.
    stream->removePending = !stream->device->post({MixerCommand::Kind::Remove, stream->voice.get()});
    if (!stream->removePending) {
        stream->device->applyCommands();
    }
    detaching_.push_back(std::move(stream));
    return true;
}

bool StreamRegistry::letGo(Handle handle) const
{
    // Also true for a handle that was not freed or is already reclaimed.
    return std::none_of(detaching_.begin(), detaching_.end(), [&](const auto& stream) {
        return stream->handle == handle && !stream->voice->detached.load(std::memory_order_acquire);
    });
}

bool StreamRegistry::reclaim()
{
    bool pending = false;
    for (const auto& stream : detaching_) {
        if (stream->removePending) {
            stream->removePending = !stream->device->post({MixerCommand::Kind::Remove, stream->voice.get()});
            pending = pending || stream->removePending;
        }
    }
    std::erase_if(detaching_,
                  [](const auto& stream) { return stream->voice->detached.load(std::memory_order_acquire); });
    // True only while a Remove could not be posted; streams just waiting to be detached do not
    // count.
    return pending;
}

// Posts no Remove and does not wait for detached, so the devices must have finished with the
// voices.
void StreamRegistry::clear()
{
    streams_.clear();
    detaching_.clear();
}

std::vector<StreamRegistry::EndsDue> StreamRegistry::takeEnds(bool manual)
{
    std::vector<EndsDue> due;
    for (const auto& [handle, stream] : streams_) {
        if (stream->device->manual() == manual) {
            // The exchange takes the notices and zeroes them in one step, so one added meanwhile
            // stays for the next call.
            if (const std::uint64_t ends = stream->voice->endNotices.exchange(0, std::memory_order_acquire)) {
                due.push_back({handle, ends});
            }
        }
    }
    std::sort(due.begin(), due.end()); // the same order every time
    return due;
}

} // namespace klangor::audio
