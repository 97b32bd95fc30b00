// A scripted stand-in for the system's security and shutdown services: answers as told and records every call.
#pragma once

#include "dialogs/shutdownplatform.h"

#include <stdexcept>
#include <string>
#include <vector>

class FakeShutdownPlatform final : public ShutdownPlatform
{
public:
    struct AdjustAnswer
    {
        bool succeeds = true;
        std::uint32_t code = ERROR_SUCCESS; // the last error the call leaves
        TokenPrivileges previous{};
        bool throws = false;
    };

    bool noPrivileges = false;
    std::uint32_t openError = ERROR_SUCCESS; // non-zero: the token cannot be opened
    std::uint32_t lookupError = ERROR_SUCCESS; // non-zero: the privilege name is unknown
    std::vector<AdjustAnswer> adjustAnswers{AdjustAnswer{}}; // one per call, in order; the last one repeats
    bool exitAccepted = true;
    std::uint32_t exitError = ERROR_SUCCESS;

    std::vector<std::string> calls;

    std::uint32_t lastError() const override { return m_lastError; }
    void setLastError(std::uint32_t code) override { m_lastError = code; }
    bool lacksPrivileges() const override { return noPrivileges; }

    bool openProcessToken(Handle& token) override
    {
        calls.push_back("open");
        if (openError != ERROR_SUCCESS) {
            m_lastError = openError;
            return false;
        }
        token = tokenHandle;
        return true;
    }

    bool lookupPrivilegeValue(const QString& name, std::uint64_t& luid) override
    {
        calls.push_back("lookup " + name.toStdString());
        if (lookupError != ERROR_SUCCESS) {
            m_lastError = lookupError;
            return false;
        }
        luid = shutdownLuid;
        return true;
    }

    bool adjustTokenPrivileges(Handle token, const TokenPrivileges& newState, TokenPrivileges& previousState) override
    {
        const bool wellFormed = token == tokenHandle && newState.privilegeCount == 1 && newState.luid == shutdownLuid;
        calls.push_back(std::string(wellFormed ? "" : "malformed ") + "adjust "
                        + (newState.attributes == SE_PRIVILEGE_ENABLED ? "on" : "off"));
        const AdjustAnswer answer = adjustAnswers.at(std::min(m_adjustCalls++, adjustAnswers.size() - 1));
        if (answer.throws) {
            throw std::runtime_error("adjust");
        }
        m_lastError = answer.code;
        previousState = answer.previous;
        return answer.succeeds;
    }

    void closeHandle(Handle handle) override { calls.push_back(handle == tokenHandle ? "close" : "close other"); }

    bool exitWindowsEx(std::uint32_t flags) override
    {
        calls.push_back("exit " + std::to_string(flags));
        if (!exitAccepted) {
            m_lastError = exitError;
        }
        return exitAccepted;
    }

    // Shaped like a Windows system text, which ends in a full stop and a line break.
    QString errorText(std::uint32_t code) const override { return QStringLiteral("Systemtext %1. \r\n").arg(code); }

private:
    static constexpr Handle tokenHandle = 0x44;
    static constexpr std::uint64_t shutdownLuid = 19;

    std::uint32_t m_lastError = 0xDEAD; // must be reset by the logic before it is read
    std::size_t m_adjustCalls = 0;
};
