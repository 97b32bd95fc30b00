// A bounded single-producer single-consumer ring of preallocated slots. Both sides work in two steps (reserve a
// slot, fill or read it in place, then publish) so that large slots such as audio blocks are never copied; neither
// side ever blocks, locks or allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

namespace klangor::audio {

template <typename T> class SpscRing
{
public:
    // `capacity` is rounded up to a power of two.
    explicit SpscRing(std::size_t capacity)
        : slots_(roundUp(capacity))
        , mask_(slots_.size() - 1)
    { }

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const { return slots_.size(); }

    // Producer: the free slot to fill, or nullptr when the ring is full. publish() hands it to the consumer.
    T* reserve()
    {
        const std::size_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) == slots_.size()) {
            return nullptr;
        }
        return &slots_[w & mask_];
    }
    void publish() { write_.store(write_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    bool push(const T& value)
    {
        T* slot = reserve();
        if (!slot) {
            return false;
        }
        *slot = value;
        publish();
        return true;
    }

    // Consumer: the oldest published slot, or nullptr when the ring is empty. release() gives it back.
    T* front()
    {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &slots_[r & mask_];
    }
    void release() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    bool pop(T& value)
    {
        T* slot = front();
        if (!slot) {
            return false;
        }
        value = *slot;
        release();
        return true;
    }

private:
    static std::size_t roundUp(std::size_t n)
    {
        std::size_t p = 1;
        while (p < n) {
            p <<= 1;
        }
        return p;
    }

    std::vector<T> slots_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

} // namespace klangor::audio
