#include "oscreceiver.h"

#include "accesskey.h"
#include "applyaction.h"
#include "jingleconsole.h"
#include "slottext.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lo/lo.h>

namespace {

int handleMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message message, void* user)
{
    const QByteArrayView tags(types);
    std::vector<OscArgument> arguments;
    for (int i = 0; i < argc && i < tags.size(); ++i) {
        // An argument lies where the message puts it, 4-byte aligned, not where lo_arg's alignment would.
        const auto* at = reinterpret_cast<const char*>(argv[i]);
        if (tags[i] == LO_INT32) {
            std::int32_t value = 0;
            std::memcpy(&value, at, sizeof value);
            arguments.emplace_back(int(value));
        } else if (tags[i] == LO_STRING) {
            arguments.emplace_back(QByteArray(at));
        } else {
            arguments.emplace_back(std::monostate());
        }
    }
    const lo_address source = lo_message_get_source(message);
    const char* host = source ? lo_address_get_hostname(source) : nullptr;
    const char* port = source ? lo_address_get_port(source) : nullptr;
    static_cast<OscReceiver*>(user)->receive(path, tags, arguments, QHostAddress(QString::fromLatin1(host ? host : "")),
                                             quint16(QByteArrayView(port ? port : "0").toUInt()));
    return 0; // handled: no other method sees it
}

void logServerError(int number, const char* message, const char* where)
{
    qCWarning(lcRemote).noquote() << "OSC:" << escapedForLog(QByteArrayView(message ? message : ""))
                                  << escapedForLog(QByteArrayView(where ? where : "")) << number;
}

bool inRange(quint32 address, quint32 network, int prefix)
{
    return (address >> (32 - prefix)) == (network >> (32 - prefix));
}

QString senderText(const QHostAddress& address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

void sendString(lo_server from, lo_address to, const QByteArray& path, const QString& value)
{
    lo_send_from(to, from, LO_TT_IMMEDIATE, path.constData(), "s", value.toUtf8().constData());
}

void sendInt(lo_server from, lo_address to, const QByteArray& path, int value)
{
    lo_send_from(to, from, LO_TT_IMMEDIATE, path.constData(), "i", value);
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

OscReceiver::OscReceiver(JingleConsole& console, QByteArray key, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_key(std::move(key))
    , m_log([&console] { return console.now(); })
{
    m_feedback.setSingleShot(true);
    m_feedback.setInterval(0);
    connect(&m_feedback, &QTimer::timeout, this, &OscReceiver::sendFeedback);
    const auto changed = [this] {
        if (std::any_of(m_senders.begin(), m_senders.end(), [](const Sender& s) { return s.feedback != nullptr; })) {
            m_feedback.start();
        }
    };
    connect(&console, &JingleConsole::slotChanged, this, changed);
    connect(&console, &JingleConsole::volumeChanged, this, changed);
    connect(&console, &JingleConsole::hornEnabledChanged, this, changed);
    connect(&console, &JingleConsole::hornSoundingChanged, this, changed);
}

OscReceiver::~OscReceiver()
{
    while (!m_senders.empty()) {
        forget(m_senders.back());
    }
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

void OscReceiver::receive(QByteArrayView path, QByteArrayView types, const std::vector<OscArgument>& arguments,
                          const QHostAddress& sender, quint16 senderPort)
{
    const QString from = senderText(sender, senderPort);
    if (!isPrivateOrLoopback(sender)) {
        m_log.refuse(QStringLiteral("refused OSC from %1 - not a private address").arg(from));
        return;
    }
    const ParsedOsc parsed = parseOscMessage(path, types, arguments);
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        m_log.refuse(QStringLiteral("refused OSC %1 from %2 - %3").arg(escapedForLog(path), from, *refusal));
        return;
    }
    const OscCommand& command = std::get<OscCommand>(parsed);
    Sender* known = admitted(sender, senderPort);
    // Without the key only an admitted sender is obeyed; a wrong key is refused whoever sends it.
    if ((!command.key.isNull() || !known) && !keyMatches(command.key, m_key)) {
        m_log.refuse(QStringLiteral("refused OSC %1 from %2 - %3")
                         .arg(escapedForLog(path), from,
                              command.key.isNull() ? QStringLiteral("not connected: send /klangor/connect KEY")
                                                   : QStringLiteral("wrong key")));
        return;
    }
    const auto* request = std::get_if<OscRequest>(&command.what);
    // A sender is admitted when it asks to be; a one-off message with the key is obeyed and leaves no trace.
    if (!known && request && request->kind != OscRequest::Kind::Disconnect) {
        qCInfo(lcRemote).noquote() << "OSC sender" << from << "connected";
        known = &admit(sender, senderPort);
    }
    if (known) {
        known->lastHeard = m_console.now();
    }
    if (request) {
        if (!known) {
            return; // a disconnect from a sender that was not connected
        }
        switch (request->kind) {
        case OscRequest::Kind::Connect:
            break;
        case OscRequest::Kind::Disconnect:
            qCInfo(lcRemote).noquote() << "OSC sender" << from << "disconnected";
            forget(*known);
            break;
        case OscRequest::Kind::State:
            subscribe(*known, quint16(request->replyPort ? request->replyPort : senderPort));
            break;
        }
        return;
    }
    const auto& action = std::get<RemoteAction>(command.what);
    applyRemoteAction(m_console, action);
}

OscReceiver::Sender* OscReceiver::admitted(const QHostAddress& address, quint16 port)
{
    const qint64 now = m_console.now();
    for (Sender& s : m_senders) {
        if (s.port == port && s.address.isEqual(address, QHostAddress::TolerantConversion)) {
            if (now - s.lastHeard > admissionMs) {
                forget(s);
                return nullptr;
            }
            return &s;
        }
    }
    return nullptr;
}

OscReceiver::Sender& OscReceiver::admit(const QHostAddress& address, quint16 port)
{
    if (Sender* known = admitted(address, port)) {
        return *known;
    }
    if (int(m_senders.size()) >= maxSenders) {
        forget(*std::min_element(m_senders.begin(), m_senders.end(),
                                 [](const Sender& a, const Sender& b) { return a.lastHeard < b.lastHeard; }));
    }
    m_senders.push_back(Sender{address, port, m_console.now(), nullptr});
    return m_senders.back();
}

void OscReceiver::forget(Sender& sender)
{
    if (sender.feedback) {
        lo_address_free(sender.feedback);
    }
    const auto at = m_senders.begin() + (&sender - m_senders.data());
    m_senders.erase(at);
}

void OscReceiver::subscribe(Sender& sender, quint16 replyPort)
{
    // Whoever asked before gets what changed so far, so that all of them go on from the same state.
    sendFeedback();
    if (sender.feedback) {
        lo_address_free(sender.feedback);
    }
    sender.feedback
        = lo_address_new(sender.address.toString().toLatin1().constData(), QByteArray::number(replyPort).constData());
    m_sent = current();
    send(sender.feedback, m_sent, nullptr);
}

void OscReceiver::sendFeedback()
{
    m_feedback.stop();
    const Feedback now = current();
    for (const Sender& s : m_senders) {
        if (s.feedback) {
            send(s.feedback, now, &m_sent);
        }
    }
    m_sent = now;
}

OscReceiver::Feedback OscReceiver::current() const
{
    const ConsoleSnapshot shown = m_console.snapshot();
    Feedback f;
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        const SlotView& s = shown.slot(n);
        f.perSlot[std::size_t(n)] = SlotFeedback{QString(slotStateName(s.state)), s.title, s.countdown};
    }
    f.quiet = shown.quiet;
    f.volumeText = shown.volumeText;
    f.hornSounding = shown.hornSounding;
    f.hornEnabled = shown.hornEnabled;
    return f;
}

void OscReceiver::send(lo_address to, const Feedback& now, const Feedback* before)
{
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        const SlotFeedback& s = now.perSlot[std::size_t(n)];
        const SlotFeedback* was = before ? &before->perSlot[std::size_t(n)] : nullptr;
        const QByteArray prefix = "/klangor/slot/" + QByteArray::number(n);
        if (!was || was->state != s.state) {
            sendString(m_server, to, prefix + "/state", s.state);
        }
        if (!was || was->title != s.title) {
            sendString(m_server, to, prefix + "/title", s.title);
        }
        if (!was || was->countdown != s.countdown) {
            sendInt(m_server, to, prefix + "/remaining", s.countdown);
            sendString(m_server, to, prefix + "/time", timeText(s.countdown));
        }
    }
    if (!before || before->quiet != now.quiet || before->volumeText != now.volumeText) {
        sendInt(m_server, to, "/klangor/volume", now.quiet ? 1 : 0);
        sendString(m_server, to, "/klangor/volume/text", now.volumeText);
    }
    if (!before || before->hornEnabled != now.hornEnabled) {
        sendInt(m_server, to, "/klangor/horn/enabled", now.hornEnabled ? 1 : 0);
    }
    if (!before || before->hornSounding != now.hornSounding) {
        sendInt(m_server, to, "/klangor/horn", now.hornSounding ? 1 : 0);
    }
}
