// On Linux the right to power the machine off belongs to systemd-logind, which asks polkit; the program talks to
// it on the system D-Bus. There is no other way to power off here: never a shell command.
#include "dialogs/poweroff.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantList>

namespace {

// Polkit may ask the operator for a password before logind answers PowerOff; give him time to type it.
constexpr int powerOffTimeoutMs = 5 * 60 * 1000;

const QString unreachable = QStringLiteral("Der Anmeldedienst (systemd-logind) ist nicht erreichbar");
const QString refused = QStringLiteral("Der Anmeldedienst (systemd-logind) verweigert das Herunterfahren");

// A reason as the operator reads it: ours first, then the system's own words where it gave some.
PowerOff::Result failure(QString reason, const QString& detail)
{
    if (!detail.isEmpty()) {
        reason += QStringLiteral(": ") + detail;
    }
    return {false, reason};
}

PowerOff::Result failure(const QDBusMessage& reply)
{
    const QDBusError error(reply);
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
        return failure(unreachable, error.message());
    case QDBusError::AccessDenied:
        return failure(refused, error.message());
    default:
        if (error.name() == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")) {
            return failure(refused, error.message());
        }
        return failure(QStringLiteral("Der Anmeldedienst (systemd-logind) meldet einen Fehler"), error.message());
    }
}

QDBusMessage callLogind(const QString& method, const QVariantList& arguments, bool interactive, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"), method);
    call.setArguments(arguments);
    call.setInteractiveAuthorizationAllowed(interactive);
    // Keeps the window's timers and painting alive while polkit asks; the operator's input waits.
    return QDBusConnection::systemBus().call(call, QDBus::BlockWithGui, timeoutMs);
}

class LogindPowerOff final : public PowerOff
{
public:
    Result canPowerOff() override
    {
        const QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            return failure(unreachable, bus.lastError().message());
        }
        const QDBusMessage reply = callLogind(QStringLiteral("CanPowerOff"), {}, false, -1);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return failure(reply);
        }
        // "challenge": polkit asks the operator when the power-off is requested.
        const QString answer = reply.arguments().value(0).toString();
        if (answer == QLatin1String("yes") || answer == QLatin1String("challenge")) {
            return {true, {}};
        }
        return {false, QStringLiteral("Der Benutzer darf den PC nicht herunterfahren.")};
    }

    Result powerOff() override
    {
        // A power-off through logind ends every program without asking it, so none can hold it up. Inhibitor locks
        // stay respected; where one blocks, logind itself asks polkit whether the operator may override it.
        const QDBusMessage reply = callLogind(QStringLiteral("PowerOff"), {true}, true, powerOffTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return failure(reply);
        }
        return {true, {}};
    }
};

} // namespace

std::unique_ptr<PowerOff> makeSystemPowerOff()
{
    return std::make_unique<LogindPowerOff>();
}
