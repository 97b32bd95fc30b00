// A medium for tests that a program reads as it would a USB stick or a network share: a folder mounted through FUSE
// (klangor_medium.py) whose opens and reads can be made to hang, fail with EIO or crawl, and whose folders' listings
// can be made to hang. Mounted while the object exists. Nothing can make a test hang on it: a hang ends by itself
// after 20 s (the call then fails), and the destructor lifts every rule, unmounts (lazily, should the program still
// hold a file) and ends the file system's process, killing it when it does not end within two seconds. Should the test
// be killed or crash, the file system's process ends and unmounts by itself when the thread that made the object
// ends: make it on the test's own thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace klangor::test {

class FuseMedium
{
public:
    // Files put into source() appear under mountPoint(). available() is false where FUSE cannot be mounted (no
    // /dev/fuse, no fusepy): the test then skips.
    explicit FuseMedium(const std::filesystem::path& folder);
    ~FuseMedium();
    FuseMedium(const FuseMedium&) = delete;
    FuseMedium& operator=(const FuseMedium&) = delete;

    bool available() const { return pid_ > 0; }
    const std::filesystem::path& source() const { return source_; }
    const std::filesystem::path& mountPoint() const { return mount_; }

    // Sets the rules (JSON, see klangor_medium.py); they apply from the next open, read or listing on.
    void setRules(const std::string& json);
    // Waits (at most `limit`) until a call on `name` hangs. True when one does.
    bool waitForHang(const std::string& name, std::chrono::milliseconds limit) const;
    bool hanging(const std::string& name) const;
    // Unmounts without force: fails (false) while a file on the medium is open, as `umount` says "target is busy".
    bool unmount();
    // The processes with a descriptor, a working folder or a root on the medium ("no process" for none), each as
    // "pid (name) link -> path".
    std::string holders() const;

private:
    std::filesystem::path source_;
    std::filesystem::path mount_;
    std::filesystem::path rules_;
    std::filesystem::path status_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

} // namespace klangor::test
