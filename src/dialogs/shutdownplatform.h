// The operating-system services the PC shutdown needs, behind one small interface so the shutdown logic is
// written once and can be driven by a fake in tests. The operations keep the shape of the Windows security and
// shutdown calls the logic was first written against (a token holding privileges, a last-error code per thread);
// each platform maps them onto its own services.
#pragma once

#include <QString>
#include <cstdint>

// Flags of the shutdown request, with their Windows values.
inline constexpr std::uint32_t EWX_LOGOFF = 0;
inline constexpr std::uint32_t EWX_SHUTDOWN = 1;
inline constexpr std::uint32_t EWX_REBOOT = 2;
inline constexpr std::uint32_t EWX_FORCE = 4;
inline constexpr std::uint32_t EWX_POWEROFF = 8;

// Last-error codes the shutdown logic itself relies on, with their Windows values.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_NOT_ALL_ASSIGNED = 1300; // the token does not hold the privilege

inline constexpr std::uint32_t SE_PRIVILEGE_ENABLED = 2;

// A token's privilege list with exactly one entry, as handed to and returned by adjustTokenPrivileges. A count of
// 0 in a returned previous state means that nothing was changed; the entry is then undefined.
struct TokenPrivileges
{
    std::uint32_t privilegeCount = 0;
    std::uint64_t luid = 0;
    std::uint32_t attributes = 0;
};

class ShutdownPlatform
{
public:
    using Handle = std::uintptr_t;

    virtual ~ShutdownPlatform() = default;

    // The calling thread's last-error code, left by the last failing (or code-setting) call of this interface.
    virtual std::uint32_t lastError() const = 0;
    virtual void setLastError(std::uint32_t code) = 0;
    // True on systems without per-user privileges (the old Windows 9x family): there is nothing to switch.
    virtual bool lacksPrivileges() const = 0;
    // Opens the own process's token with the widest access allowed. False (last error set) when it cannot.
    virtual bool openProcessToken(Handle& token) = 0;
    // The local identifier of the privilege with that name. False (last error set) for an unknown name.
    virtual bool lookupPrivilegeValue(const QString& name, std::uint64_t& luid) = 0;
    // Switches the one privilege of `newState` on or off and reports the state it had before in `previousState`.
    // True when the call itself worked; the last error is then ERROR_SUCCESS, or ERROR_NOT_ALL_ASSIGNED when the
    // token does not hold the privilege.
    virtual bool adjustTokenPrivileges(Handle token, const TokenPrivileges& newState, TokenPrivileges& previousState)
        = 0;
    virtual void closeHandle(Handle handle) = 0;
    // Asks the system to shut down with the EWX_ flags. True when the request was accepted: the system then ends
    // this program in its own time. False (last error set) when it was refused.
    virtual bool exitWindowsEx(std::uint32_t flags) = 0;
    // The system's text for a last-error code, in the system's language.
    virtual QString errorText(std::uint32_t code) const = 0;

    // The running system's services; the program has exactly one.
    static ShutdownPlatform& system();
};
