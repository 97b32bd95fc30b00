#include "dialogs/tshutdown.h"

#include <QScopeGuard>

namespace {

// Windows looks privilege names up without regard to case; this is the spelling the program has always used.
const QString shutdownPrivilege = QStringLiteral("SeShutDownPrivilege");

} // namespace

TShutdown::TShutdown()
    : TShutdown(ShutdownPlatform::system())
{ }

TShutdown::TShutdown(ShutdownPlatform& platform)
    : m_platform(platform)
{ }

bool TShutdown::Execute()
{
    bool PrevStat = false;
    if (EnablePrivilege(shutdownPrivilege, true, PrevStat) != ERROR_SUCCESS) {
        // Put the privilege back as it was. The result is not looked at: the reason the operator is shown is the
        // last-error code this call leaves.
        EnablePrivilege(shutdownPrivilege, PrevStat, PrevStat);
        return false;
    }
    // The privilege stays switched on whatever the answer: the system is going down, or the reason for the
    // refusal is what matters. A refusal is a failure even if the system left no code.
    return m_platform.exitWindowsEx(FFlags);
}

std::uint32_t TShutdown::EnablePrivilege(const QString& Privilege, bool fEnable, bool& PreviousState)
{
    m_platform.setLastError(ERROR_SUCCESS);
    PreviousState = true;
    if (m_platform.lacksPrivileges()) {
        return ERROR_SUCCESS;
    }
    ShutdownPlatform::Handle token = 0;
    if (!m_platform.openProcessToken(token)) {
        return m_platform.lastError();
    }
    {
        // The token is closed also when a step below throws.
        const auto closeToken = qScopeGuard([&] { m_platform.closeHandle(token); });
        std::uint64_t luid = 0;
        if (m_platform.lookupPrivilegeValue(Privilege, luid)) {
            const TokenPrivileges newState{1, luid, fEnable ? SE_PRIVILEGE_ENABLED : 0};
            TokenPrivileges previous;
            if (m_platform.adjustTokenPrivileges(token, newState, previous)) {
                // When nothing changed the system returns no entry: the privilege already was as requested.
                PreviousState
                    = previous.privilegeCount == 0 ? fEnable : (previous.attributes & SE_PRIVILEGE_ENABLED) != 0;
            }
        }
    }
    return m_platform.lastError();
}

void TShutdown::SetFlags(std::uint32_t AFlags)
{
    FFlags |= AFlags;
}

void TShutdown::SetForce(bool Value)
{
    if (Value) {
        SetFlags(EWX_FORCE);
    }
}

QString trimmedSystemMessage(QString text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c.category() != QChar::Other_Control && c != u' ' && c != u'.') {
            break;
        }
        --end;
    }
    text.truncate(end);
    return text;
}
