// OSC over UDP for show-control desks: /klangor/slot/N/play, /stop, /fade, /klangor/stopall, /klangor/volume and
// /klangor/page, obeyed only from senders that have shown the remote's key, and the console's state sent back to
// those that ask for it. Messages from senders outside the private and loopback ranges are refused whatever they carry.
// It listens on IPv4 and IPv6 alike. What is refused costs little: a datagram too long to be one of these messages, or
// one that is no OSC message, is counted and logged (a short part of it) without being read any further.
#pragma once

#include "remote/consolelink.h"
#include "remote/remotelog.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class QUdpSocket;

class OscReceiver : public QObject
{
    Q_OBJECT

public:
    // A sender is admitted by a message with the key (/klangor/connect KEY carries nothing else) and may then leave
    // the key out, from the same address and port, until it has been silent this long. Of more senders than
    // maxSenders, the one heard from longest ago goes.
    static constexpr int maxSenders = 16;
    static constexpr qint64 admissionMs = 8 * 60 * 60 * 1000;
    // No address the receiver knows is longer; a datagram with a longer one is refused unread.
    static constexpr qsizetype maxAddressBytes = 64;

    // `link` reaches the console, `log` takes the refusals; both outlive the receiver.
    OscReceiver(ConsoleLink& link, QByteArray key, RefusalLog& log, QObject* parent = nullptr);
    ~OscReceiver() override;

    // Listens on UDP `port` of every interface, IPv4 and IPv6; false (and why in `error`) when the port cannot be
    // had.
    bool listen(quint16 port, QString* error);

    // One message as read from a datagram: its address, type tags, arguments (one per tag) and sender.
    void receive(QByteArrayView path, QByteArrayView types, const std::vector<OscArgument>& arguments,
                 const QHostAddress& sender, quint16 senderPort);

    // Sends every sender that asked for the state what changed since the last time; run on the console's changes.
    void sendFeedback();

    int admittedCount() const { return int(m_senders.size()); }

private:
    struct Sender
    {
        QHostAddress address;
        quint16 port = 0;
        qint64 lastHeard = 0;
        quint16 feedbackPort = 0; // where the state goes, once the sender asked for it
    };

    void readPending();
    // One datagram as it arrived: a message or a bundle of them.
    void receiveDatagram(QByteArrayView data, const QHostAddress& sender, quint16 senderPort);
    void receiveMessage(QByteArrayView data, const QHostAddress& sender, quint16 senderPort);
    void refuse(const QHostAddress& sender, quint16 senderPort, const std::function<QString()>& why);
    // Whether `sender` is outside the private and loopback ranges; then refused.
    bool refusedSender(const QHostAddress& sender, quint16 senderPort);
    Sender* admitted(const QHostAddress& address, quint16 port);
    Sender& admit(const QHostAddress& address, quint16 port);
    void forget(Sender& sender);
    void subscribe(Sender& sender, quint16 replyPort);
    // The messages that bring a sender who was sent `before` to `now`; everything when `before` is nothing.
    void send(const Sender& to, const ConsoleView& now, const ConsoleView* before);
    void sendValue(const Sender& to, const QByteArray& path, const QVariant& value);

    ConsoleLink& m_link;
    const QByteArray m_key;
    RefusalLog& m_log;
    QUdpSocket* m_socket = nullptr;
    QByteArray m_datagram; // where each datagram is read
    std::vector<Sender> m_senders;
    ConsoleView m_sent; // what the senders that asked for the state were sent last
};

// Loopback (127.0.0.0/8, ::1), the private IPv4 ranges (10/8, 172.16/12, 192.168/16) and IPv6 unique local
// addresses (fc00::/7), IPv4 also when written as an IPv4-mapped IPv6 address.
bool isPrivateOrLoopback(const QHostAddress& address);
