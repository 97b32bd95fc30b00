// On Linux the right to power the machine off belongs to systemd-logind, which asks polkit; the program talks to
// it on the system D-Bus. There is no other way to power off here: never a shell command.
//
// How the Windows-shaped operations map onto logind:
// - The process has no token of privileges: what the operator may do is logind's answer to CanPowerOff. "Opening
//   the token" is reaching the system bus, "the shutdown privilege" is that answer: "yes" holds it, and so does
//   "challenge" (polkit asks the operator when the power-off is requested); "no" and "na" do not hold it, which
//   reads as ERROR_NOT_ALL_ASSIGNED. Nothing is ever switched, so the previous state comes back empty.
// - The shutdown request is PowerOff with interactive authorization allowed.
// - Error codes follow the Windows numbers where one fits, so a code means the same in every report; the texts
//   are German and carry the D-Bus error's own message where there is one.
// - Only the user-interface thread shuts down, so one last-error code for the process serves as the per-thread one.
#include "dialogs/shutdownplatform.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantList>

namespace {

constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr std::uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;

constexpr std::uint64_t shutdownPrivilegeLuid = 19; // Windows' own identifier of SeShutdownPrivilege

// Polkit may ask the operator for a password before logind answers PowerOff; give him time to type it.
constexpr int powerOffTimeoutMs = 5 * 60 * 1000;

std::uint32_t codeForDBusError(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return RPC_S_SERVER_UNAVAILABLE;
    case QDBusError::AccessDenied:
        return ERROR_ACCESS_DENIED;
    default:
        if (error.name() == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")) {
            return ERROR_ACCESS_DENIED;
        }
        return ERROR_GEN_FAILURE;
    }
}

class LogindShutdownPlatform final : public ShutdownPlatform
{
public:
    std::uint32_t lastError() const override { return m_lastError; }

    void setLastError(std::uint32_t code) override
    {
        m_lastError = code;
        m_detail.clear();
    }

    bool lacksPrivileges() const override { return false; }

    bool openProcessToken(Handle& token) override
    {
        const QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            fail(RPC_S_SERVER_UNAVAILABLE, bus.lastError().message());
            return false;
        }
        token = 1; // nothing to hold: the process's one system-bus connection stays open anyway
        return true;
    }

    bool lookupPrivilegeValue(const QString& name, std::uint64_t& luid) override
    {
        if (name.compare(QLatin1String("SeShutdownPrivilege"), Qt::CaseInsensitive) != 0) {
            fail(ERROR_NO_SUCH_PRIVILEGE, name);
            return false;
        }
        luid = shutdownPrivilegeLuid;
        return true;
    }

    bool adjustTokenPrivileges(Handle, const TokenPrivileges& newState, TokenPrivileges& previousState) override
    {
        previousState = {};
        if (newState.luid != shutdownPrivilegeLuid) {
            fail(ERROR_NO_SUCH_PRIVILEGE, {});
            return false;
        }
        if ((newState.attributes & SE_PRIVILEGE_ENABLED) == 0) {
            setLastError(ERROR_SUCCESS); // giving up a right logind grants needs nothing done
            return true;
        }
        const QDBusMessage reply = callLogind(QStringLiteral("CanPowerOff"), {}, false, -1);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            failWith(reply);
            return false;
        }
        const QString answer = reply.arguments().value(0).toString();
        const bool held = answer == QLatin1String("yes") || answer == QLatin1String("challenge");
        setLastError(held ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
        return true;
    }

    void closeHandle(Handle) override { }

    bool exitWindowsEx(std::uint32_t flags) override
    {
        // EWX_FORCE needs nothing more: a power-off through logind ends every program without asking it, so none
        // can hold the shutdown up the way a Windows program may. Inhibitor locks stay respected; where one
        // blocks, logind itself asks polkit whether the operator may override it.
        if ((flags & EWX_REBOOT) != 0 || (flags & (EWX_SHUTDOWN | EWX_POWEROFF)) == 0) {
            fail(ERROR_NOT_SUPPORTED, {});
            return false;
        }
        const QDBusMessage reply = callLogind(QStringLiteral("PowerOff"), {true}, true, powerOffTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            failWith(reply);
            return false;
        }
        return true;
    }

    QString errorText(std::uint32_t code) const override
    {
        QString text;
        switch (code) {
        case ERROR_SUCCESS:
            text = QStringLiteral("Der Vorgang wurde erfolgreich beendet.");
            break;
        case ERROR_ACCESS_DENIED:
            text = QStringLiteral("Der Anmeldedienst (systemd-logind) verweigert das Herunterfahren");
            break;
        case ERROR_GEN_FAILURE:
            text = QStringLiteral("Der Anmeldedienst (systemd-logind) meldet einen Fehler");
            break;
        case ERROR_NOT_SUPPORTED:
            text = QStringLiteral("Nur das Herunterfahren mit Ausschalten wird unterstützt");
            break;
        case ERROR_NOT_ALL_ASSIGNED:
            text = QStringLiteral("Der Benutzer darf den PC nicht herunterfahren.");
            break;
        case ERROR_NO_SUCH_PRIVILEGE:
            text = QStringLiteral("Das angegebene Recht ist auf diesem System unbekannt");
            break;
        case RPC_S_SERVER_UNAVAILABLE:
            text = QStringLiteral("Der Anmeldedienst (systemd-logind) ist nicht erreichbar");
            break;
        default:
            text = QStringLiteral("Unbekannter Fehler %1").arg(code);
            break;
        }
        if (code == m_lastError && !m_detail.isEmpty()) {
            text += QStringLiteral(": ") + m_detail;
        }
        return text;
    }

private:
    static QDBusMessage callLogind(const QString& method, const QVariantList& arguments, bool interactive,
                                   int timeoutMs)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                           QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"), method);
        call.setArguments(arguments);
        call.setInteractiveAuthorizationAllowed(interactive);
        // Keeps the window's timers and painting alive while polkit asks; the operator's input waits.
        return QDBusConnection::systemBus().call(call, QDBus::BlockWithGui, timeoutMs);
    }

    void fail(std::uint32_t code, const QString& detail)
    {
        m_lastError = code;
        m_detail = detail;
    }

    void failWith(const QDBusMessage& reply)
    {
        const QDBusError error(reply);
        fail(codeForDBusError(error), error.message());
    }

    std::uint32_t m_lastError = ERROR_SUCCESS;
    QString m_detail; // the D-Bus error's message belonging to m_lastError
};

} // namespace

ShutdownPlatform& ShutdownPlatform::system()
{
    static LogindShutdownPlatform platform;
    return platform;
}
