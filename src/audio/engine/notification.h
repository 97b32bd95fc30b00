// One registered notification of the program's: a C function and its user data, called from an engine thread. Setting
// it waits for a call under way, so that no call reaches the old user data once set() has returned; the function
// must therefore not set its own notification.
#pragma once

#include <mutex>

namespace klangor::audio {

template <typename... Args> class Notification
{
public:
    using Proc = void (*)(Args..., void* user);

    void set(Proc proc, void* user)
    {
        std::lock_guard lock(mutex_);
        proc_ = proc;
        user_ = user;
    }

    // Calls the function, if one is set, with `args` and its user data.
    void operator()(Args... args)
    {
        std::lock_guard lock(mutex_);
        if (proc_) {
            proc_(args..., user_);
        }
    }

private:
    std::mutex mutex_; // held while the function runs
    Proc proc_ = nullptr;
    void* user_ = nullptr;
};

} // namespace klangor::audio
