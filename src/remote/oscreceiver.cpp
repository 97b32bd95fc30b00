#include "oscreceiver.h"

#include "applyaction.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <lo/lo.h>

namespace {

int handleMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message message, void* user)
{
    const QByteArrayView tags(types);
    const std::optional<int> intArgument
        = argc > 0 && !tags.isEmpty() && tags[0] == LO_INT32 ? std::optional<int>(argv[0]->i) : std::nullopt;
    const lo_address source = lo_message_get_source(message);
    const char* host = source ? lo_address_get_hostname(source) : nullptr;
    static_cast<OscReceiver*>(user)->receive(path, tags, intArgument,
                                             QHostAddress(QString::fromLatin1(host ? host : "")));
    return 0; // handled: no other method sees it
}

void logServerError(int number, const char* message, const char* where)
{
    qCWarning(lcRemote).noquote() << "OSC:" << message << (where ? where : "") << number;
}

bool inRange(quint32 address, quint32 network, int prefix)
{
    return (address >> (32 - prefix)) == (network >> (32 - prefix));
}

} // namespace

bool isPrivateOrLoopback(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) {
        return inRange(v4, 0x7F000000, 8) || inRange(v4, 0x0A000000, 8) || inRange(v4, 0xAC100000, 12)
            || inRange(v4, 0xC0A80000, 16);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    return address.isLoopback() || (address.toIPv6Address()[0] & 0xFE) == 0xFC;
}

OscReceiver::OscReceiver(JingleConsole& console, QObject* parent)
    : QObject(parent)
    , m_console(console)
{ }

OscReceiver::~OscReceiver()
{
    if (m_server) {
        lo_server_free(m_server);
    }
}

bool OscReceiver::listen(quint16 port, QString* error)
{
    m_server = lo_server_new_with_proto(QByteArray::number(port).constData(), LO_UDP, logServerError);
    if (!m_server) {
        *error = QStringLiteral("OSC: UDP-Port %1 kann nicht geöffnet werden.").arg(port);
        return false;
    }
    lo_server_add_method(m_server, nullptr, nullptr, handleMessage, this);
    // Read when the socket has data: an idle remote costs nothing.
    m_notifier = new QSocketNotifier(lo_server_get_socket_fd(m_server), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OscReceiver::readPending);
    return true;
}

void OscReceiver::readPending()
{
    while (lo_server_recv_noblock(m_server, 0) > 0) { }
}

void OscReceiver::receive(QByteArrayView path, QByteArrayView types, std::optional<int> intArgument,
                          const QHostAddress& sender)
{
    if (!isPrivateOrLoopback(sender)) {
        qCWarning(lcRemote).noquote() << "refused OSC from" << sender.toString() << "- not a private address";
        return;
    }
    const ParsedAction parsed = parseOscMessage(path, types, intArgument);
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        qCWarning(lcRemote).noquote() << "refused OSC" << path.toByteArray() << "from" << sender.toString() << "-"
                                      << *refusal;
        return;
    }
    applyRemoteAction(m_console, std::get<RemoteAction>(parsed));
}
