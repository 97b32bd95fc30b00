// Shuts the PC down: switches the shutdown privilege on and asks the system to shut down with the flags given.
// One object serves one attempt (one press of the shutdown confirmation's "ja"), so flags never carry over.
#pragma once

#include "dialogs/shutdownplatform.h"

#include <QString>
#include <cstdint>

// A property that can only be written: assigning to it calls the owner's setter.
template <typename Value, typename Owner, void (Owner::*Setter)(Value)> class WriteOnlyProperty
{
public:
    explicit WriteOnlyProperty(Owner& owner)
        : m_owner(owner)
    { }
    WriteOnlyProperty(const WriteOnlyProperty&) = delete;
    WriteOnlyProperty& operator=(const WriteOnlyProperty&) = delete;

    WriteOnlyProperty& operator=(Value value)
    {
        (m_owner.*Setter)(value);
        return *this;
    }

private:
    Owner& m_owner;
};

class TShutdown
{
    // Declared ahead of the properties that call them.
    void SetFlags(std::uint32_t AFlags);
    void SetForce(bool Value);

public:
    // Create: starts with EWX_LOGOFF (no flags). The first form works on the running system.
    TShutdown();
    explicit TShutdown(ShutdownPlatform& platform);

    // True when the system accepted the shutdown request; otherwise the reason is in the platform's last error.
    bool Execute();

    // Writing ORs the value into the flags: flags can only be added.
    WriteOnlyProperty<std::uint32_t, TShutdown, &TShutdown::SetFlags> Flags{*this};
    // Writing true adds EWX_FORCE; writing false changes nothing, as flags can only be added.
    WriteOnlyProperty<bool, TShutdown, &TShutdown::SetForce> Force{*this};

private:
    // Returns the last-error code at the end, 0 when the privilege is now in the state wanted.
    std::uint32_t EnablePrivilege(const QString& Privilege, bool fEnable, bool& PreviousState);

    ShutdownPlatform& m_platform;
    std::uint32_t FFlags = EWX_LOGOFF;
};

// The system's message text as the operator is shown it: without trailing control characters, blanks and full
// stops.
QString trimmedSystemMessage(QString text);
