/*
 * Takes datagrams from a UDP socket, splits bundles into messages, has liblo decode them and
 * passes each to receive(), which checks sender, syntax and key in that order before anything
 * reaches the console link. Admitted senders are kept in a small list that also records where
 * their feedback goes. In the other direction, the link's changed() signal leads to
 * sendFeedback(), which compares the new view with the one last sent and writes only the
 * differences. That last view is shared by all subscribers, so a newcomer has to be brought level
 * with it first.
 */
#include "remote/oscreceiver.h"

#include "console/slottext.h"
#include "remote/accesskey.h"

#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lo/lo.h>

namespace {

// The largest datagram UDP carries.
constexpr qsizetype maxDatagramBytes = 65536;

bool inRange(quint32 address, quint32 network, int prefix)
{
    return (address >> (32 - prefix)) == (network >> (32 - prefix));
}

QString senderText(const QHostAddress& address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// The arguments of a message liblo read, one per type tag.
std::vector<OscArgument> argumentsOf(lo_message message, QByteArrayView tags)
{
    lo_arg** argv = lo_message_get_argv(message);
    std::vector<OscArgument> arguments;
    // Bounded by both the argument count and the tags, so neither is read past its end if they
    // differ.
    for (int i = 0; i < lo_message_get_argc(message) && i < tags.size(); ++i) {
        // An argument lies where the message puts it, 4-byte aligned, not where lo_arg's alignment would.
        const auto* at = reinterpret_cast<const char*>(argv[i]);
        if (tags[i] == LO_INT32) {
            std::int32_t value = 0;
            // Copied bytewise because the address may not suit a direct read through lo_arg; liblo
            // has already put the number into host byte order.
            std::memcpy(&value, at, sizeof value);
            arguments.emplace_back(int(value));
        } else if (tags[i] == LO_STRING) {
            // A deep copy up to the terminating zero, so the argument stays valid after the
            // message is freed.
            arguments.emplace_back(QByteArray(at));
        } else {
            // A type that is not handled still takes its place, which keeps argument i beside tag
            // i for the parser.
            arguments.emplace_back(std::monostate());
        }
    }
    return arguments;
}

} // namespace

bool isPrivateOrLoopback(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    // An IPv4-mapped IPv6 address is converted too, so it is judged by the IPv4 ranges and never
    // reaches the IPv6 test below.
    if (isIPv4) {
        return inRange(v4, 0x7F000000, 8) || inRange(v4, 0x0A000000, 8) || inRange(v4, 0xAC100000, 12)
            || inRange(v4, 0xC0A80000, 16);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    // The mask drops the lowest bit of the first byte, so 0xFC and 0xFD both pass, while a
    // link-local address starting with 0xFE does not.
    return address.isLoopback() || (address.toIPv6Address()[0] & 0xFE) == 0xFC;
}

OscReceiver::OscReceiver(ConsoleLink& link, QByteArray key, RefusalLog& log, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_key(std::move(key))
    , m_log(log)
    , m_datagram(maxDatagramBytes, Qt::Uninitialized)
{
    // The receiver is the connection's context, so with the link living on another thread the
    // lambda is queued to the receiver's thread, where the sender list is used. Without
    // subscribers the view is not even copied, and m_sent may fall behind until subscribe()
    // catches it up.
    connect(&link, &ConsoleLink::changed, this, [this] {
        if (std::any_of(m_senders.begin(), m_senders.end(), [](const Sender& s) { return s.feedbackPort != 0; })) {
            sendFeedback();
        }
    });
}

OscReceiver::~OscReceiver() = default;

bool OscReceiver::listen(quint16 port, QString* error)
{
    auto* socket = new QUdpSocket(this);
    // Not shared: no other program may bind the port beside it and read what the desks send.
    if (!socket->bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress)) {
        *error = QStringLiteral("OSC: UDP-Port %1 kann nicht geöffnet werden.").arg(port);
        delete socket;
        return false;
    }
    // Set only after a successful bind; until then sendValue() finds no socket and sends nothing.
    m_socket = socket;
    // Read when the socket has data: an idle remote costs nothing.
    connect(m_socket, &QUdpSocket::readyRead, this, &OscReceiver::readPending);
    return true;
}

void OscReceiver::readPending()
{
    QHostAddress sender;
    quint16 senderPort = 0;
    // Drains the socket in one go, because readyRead is not emitted again for datagrams that
    // arrive while earlier ones are still unread.
    while (m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->readDatagram(m_datagram.data(), m_datagram.size(), &sender, &senderPort);
        if (size < 0) {
            return;
        }
        // An IPv4 sender reaches the IPv6 socket as an IPv4-mapped address; it is named as IPv4.
        bool isIPv4 = false;
        const quint32 v4 = sender.toIPv4Address(&isIPv4);
        receiveDatagram(QByteArrayView(m_datagram).first(size), isIPv4 ? QHostAddress(v4) : sender, senderPort);
    }
}

void OscReceiver::refuse(const QHostAddress& sender, quint16 senderPort, const std::function<QString()>& why)
{
    m_log.refuse([&] { return QStringLiteral("refused OSC from %1 - %2").arg(senderText(sender, senderPort), why()); });
}

bool OscReceiver::refusedSender(const QHostAddress& sender, quint16 senderPort)
{
    if (isPrivateOrLoopback(sender)) {
        return false;
    }
    refuse(sender, senderPort, [] { return QStringLiteral("not a private address"); });
    return true;
}

void OscReceiver::receiveDatagram(QByteArrayView data, const QHostAddress& sender, quint16 senderPort)
{
    // What is refused is decided on first, from the least that must be looked at, and only a line that is written
    // is made.
    if (refusedSender(sender, senderPort)) {
        return;
    }
    // The length is given explicitly so that the terminating zero belongs to the comparison.
    static constexpr QByteArrayView bundle("#bundle\0", 8);
    if (!data.startsWith(bundle)) {
        receiveMessage(data, sender, senderPort);
        return;
    }
    // A bundle (its time tag is not heeded: everything is done at once) of messages, each after its length.
    for (qsizetype at = bundle.size() + 8; at < data.size();) {
        const qsizetype length = at + 4 <= data.size() ? qFromBigEndian<qint32>(data.data() + at) : -1;
        if (length < 0 || length > data.size() - at - 4) {
            refuse(sender, senderPort, [] { return QStringLiteral("a malformed bundle"); });
            return;
        }
        receiveMessage(data.sliced(at + 4, length), sender, senderPort);
        at += 4 + length;
    }
}

void OscReceiver::receiveMessage(QByteArrayView data, const QHostAddress& sender, quint16 senderPort)
{
    // One byte more than the longest address leaves room for its terminating zero: 64 characters
    // pass with the zero at index 64, while 65 leave no zero in view and are refused before liblo
    // sees the data.
    const QByteArrayView address = data.first(std::min(data.size(), maxAddressBytes + 1));
    const qsizetype addressEnd = address.indexOf('\0');
    if (addressEnd < 0) {
        refuse(sender, senderPort, [&] { return QStringLiteral("unknown address %1").arg(escapedForLog(data)); });
        return;
    }
    // liblo reads the message from a copy of its own.
    QByteArray copy = data.toByteArray();
    int result = 0;
    const lo_message message = lo_message_deserialise(copy.data(), std::size_t(copy.size()), &result);
    if (!message) {
        refuse(sender, senderPort, [&] {
            return QStringLiteral("not an OSC message (%1): %2").arg(QString::number(result), escapedForLog(data));
        });
        return;
    }
    // The tags and the path are only views, the tags into liblo's message, so the message must be
    // freed after receive() has returned.
    const char* types = lo_message_get_types(message);
    const QByteArrayView tags(types ? types : "");
    receive(address.first(addressEnd), tags, argumentsOf(message, tags), sender, senderPort);
    lo_message_free(message);
}

void OscReceiver::receive(QByteArrayView path, QByteArrayView types, const std::vector<OscArgument>& arguments,
                          const QHostAddress& sender, quint16 senderPort)
{
    // Checked here as well as per datagram, because receive() is public and can be called without
    // passing through receiveDatagram().
    if (refusedSender(sender, senderPort)) {
        return;
    }
    const ParsedOsc parsed = parseOscMessage(path, types, arguments);
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        m_log.refuse([&] {
            return QStringLiteral("refused OSC %1 from %2 - %3")
                .arg(escapedForLog(path), senderText(sender, senderPort), *refusal);
        });
        return;
    }
    const OscCommand& command = std::get<OscCommand>(parsed);
    // Null for a sender that was never admitted and for one whose admission has just run out.
    Sender* known = admitted(sender, senderPort);
    // Without the key only an admitted sender is obeyed; a wrong key is refused whoever sends it.
    if ((!command.key.isNull() || !known) && !keyMatches(command.key, m_key)) {
        m_log.refuse([&] {
            return QStringLiteral("refused OSC %1 from %2 - %3")
                .arg(escapedForLog(path), senderText(sender, senderPort),
                     command.key.isNull() ? QStringLiteral("not connected: send /klangor/connect KEY")
                                          : QStringLiteral("wrong key"));
        });
        return;
    }
    const QString from = senderText(sender, senderPort);
    const auto* request = std::get_if<OscRequest>(&command.what);
    // A sender is admitted when it asks to be; a one-off message with the key is obeyed and leaves no trace.
    if (!known && request && request->kind != OscRequest::Kind::Disconnect) {
        // Through the limiter too: a sender may connect and leave as fast as it likes.
        m_log.refuse(QStringLiteral("OSC sender %1 connected").arg(from));
        known = &admit(sender, senderPort);
    }
    // Reached only by messages that passed the key check, so refused ones do not prolong an
    // admission.
    if (known) {
        known->lastHeard = m_link.now();
    }
    if (request) {
        if (!known) {
            return; // a disconnect from a sender that was not connected
        }
        switch (request->kind) {
        case OscRequest::Kind::Connect:
            break;
        case OscRequest::Kind::Disconnect:
            m_log.refuse(QStringLiteral("OSC sender %1 disconnected").arg(from));
            // Erases the entry `known` points to; nothing may use the pointer after this.
            forget(*known);
            break;
        case OscRequest::Kind::State:
            // A reply port of 0 stands for none given, and the state then goes to the port the
            // request came from.
            subscribe(*known, quint16(request->replyPort ? request->replyPort : senderPort));
            break;
        }
        return;
    }
    m_link.act(std::get<RemoteAction>(command.what));
}

OscReceiver::Sender* OscReceiver::admitted(const QHostAddress& address, quint16 port)
{
    const qint64 now = m_link.now();
    for (Sender& s : m_senders) {
        // The port is part of the identity: the same machine sending from another port has to show
        // the key again. The tolerant comparison treats an IPv4 address and its mapped IPv6 form
        // as equal.
        if (s.port == port && s.address.isEqual(address, QHostAddress::TolerantConversion)) {
            if (now - s.lastHeard > admissionMs) {
                // Erasing invalidates the loop's iterators, so the function has to return right
                // here.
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
    // With 16 senders listed, a 17th displaces the one with the smallest lastHeard, whose feedback
    // subscription goes with it. The reference returned below holds only until the list changes
    // again.
    if (int(m_senders.size()) >= maxSenders) {
        forget(*std::min_element(m_senders.begin(), m_senders.end(),
                                 [](const Sender& a, const Sender& b) { return a.lastHeard < b.lastHeard; }));
    }
    m_senders.push_back(Sender{address, port, m_link.now(), 0});
    return m_senders.back();
}

// Finds the index by pointer arithmetic, so `sender` must be an element of m_senders itself, not a
// copy. Later elements move down one place, which makes pointers to them stale.
void OscReceiver::forget(Sender& sender)
{
    m_senders.erase(m_senders.begin() + (&sender - m_senders.data()));
}

void OscReceiver::subscribe(Sender& sender, quint16 replyPort)
{
    // Whoever asked before gets what changed so far, so that all of them go on from the same state.
    sendFeedback();
    sender.feedbackPort = replyPort;
    send(sender, m_sent, nullptr);
}

void OscReceiver::sendFeedback()
{
    const ConsoleView now = m_link.view();
    for (const Sender& s : m_senders) {
        if (s.feedbackPort != 0) {
            send(s, now, &m_sent);
        }
    }
    // Replaced only after the loop, so that each subscriber is compared with the same earlier
    // view. Lost datagrams are not repeated; a new State request brings everything again.
    m_sent = now;
}

void OscReceiver::sendValue(const Sender& to, const QByteArray& path, const QVariant& value)
{
    if (!m_socket) {
        return;
    }
    const lo_message message = lo_message_new();
    // Only an int travels as an OSC integer and anything else as UTF-8 text, which is why callers
    // turn their flags into 1 or 0 instead of passing a bool.
    if (value.typeId() == QMetaType::Int) {
        lo_message_add_int32(message, value.toInt());
    } else {
        lo_message_add_string(message, value.toString().toUtf8().constData());
    }
    std::size_t size = 0;
    // Given no buffer, liblo allocates one with malloc, hence the std::free below.
    void* data = lo_message_serialise(message, path.constData(), nullptr, &size);
    m_socket->writeDatagram(static_cast<const char*>(data), qint64(size), to.address, to.feedbackPort);
    std::free(data);
    lo_message_free(message);
}

void OscReceiver::send(const Sender& to, const ConsoleView& now, const ConsoleView* before)
{
    for (int n = 1; n <= remoteSlotCount; ++n) {
        const ConsoleView::Slot& s = now.perSlot[std::size_t(n - 1)];
        const ConsoleView::Slot* was = before ? &before->perSlot[std::size_t(n - 1)] : nullptr;
        const QByteArray prefix = "/klangor/slot/" + QByteArray::number(n);
        if (!was || was->state != s.state) {
            sendValue(to, prefix + "/state", s.state);
        }
        if (!was || was->title != s.title) {
            sendValue(to, prefix + "/title", s.title);
        }
        // The number and its text form are derived from the same countdown and are sent together,
        // so a desk can show either.
        if (!was || was->countdown != s.countdown) {
            sendValue(to, prefix + "/remaining", s.countdown);
            sendValue(to, prefix + "/time", timeText(s.countdown));
        }
    }
    if (!before || before->pages.size() != now.pages.size()) {
        sendValue(to, "/klangor/pages", int(now.pages.size()));
    }
    if (!before || before->shownPage != now.shownPage) {
        sendValue(to, "/klangor/page", now.shownPage);
    }
    for (std::size_t i = 0; i < now.pages.size(); ++i) {
        const ConsoleView::Page& p = now.pages[i];
        // A page beyond the earlier list has nothing to compare with, so its name and mark are
        // both sent: going from 2 pages to 3 sends the count and all of page 3. For removed pages
        // only the new count goes out.
        const ConsoleView::Page* was = before && i < before->pages.size() ? &before->pages[i] : nullptr;
        const QByteArray prefix = "/klangor/page/" + QByteArray::number(qsizetype(i) + 1);
        if (!was || was->name != p.name) {
            sendValue(to, prefix + "/name", p.name);
        }
        if (!was || was->playing != p.playing) {
            sendValue(to, prefix + "/playing", p.playing ? 1 : 0);
        }
    }
    // The flag and the text go as a pair when either changes, so a desk does not combine a new one
    // with an old one.
    if (!before || before->quiet != now.quiet || before->volumeText != now.volumeText) {
        sendValue(to, "/klangor/volume", now.quiet ? 1 : 0);
        sendValue(to, "/klangor/volume/text", now.volumeText);
    }
    if (!before || before->hornEnabled != now.hornEnabled) {
        sendValue(to, "/klangor/horn/enabled", now.hornEnabled ? 1 : 0);
    }
    if (!before || before->hornSounding != now.hornSounding) {
        sendValue(to, "/klangor/horn", now.hornSounding ? 1 : 0);
    }
}
