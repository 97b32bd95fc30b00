// OSC over UDP for show-control desks: /klangor/slot/N/play, /stop, /fade, /klangor/stopall and /klangor/volume,
// obeyed only from senders that have shown the remote's key, and the console's state sent back to those that ask
// for it. Messages from senders outside the private and loopback ranges are refused whatever they carry.
#pragma once

#include "remoteaction.h"
#include "remotelog.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <lo/lo_types.h>
#include <vector>

class JingleConsole;
class QSocketNotifier;

class OscReceiver : public QObject
{
    Q_OBJECT

public:
    // A sender is admitted by a message with the key (/klangor/connect KEY carries nothing else) and may then leave
    // the key out, from the same address and port, until it has been silent this long. Of more senders than
    // maxSenders, the one heard from longest ago goes.
    static constexpr int maxSenders = 16;
    static constexpr qint64 admissionMs = 8 * 60 * 60 * 1000;

    OscReceiver(JingleConsole& console, QByteArray key, QObject* parent = nullptr);
    ~OscReceiver() override;

    // Listens on UDP `port` of every interface; false (and why in `error`) when the port cannot be had.
    bool listen(quint16 port, QString* error);

    // One message as it arrived: its address, type tags, arguments (one per tag) and sender.
    void receive(QByteArrayView path, QByteArrayView types, const std::vector<OscArgument>& arguments,
                 const QHostAddress& sender, quint16 senderPort);

    // Sends every sender that asked for the state what changed since the last time; its timer runs it after the
    // console's changes.
    void sendFeedback();

    int admittedCount() const { return int(m_senders.size()); }

private:
    struct Sender
    {
        QHostAddress address;
        quint16 port = 0;
        qint64 lastHeard = 0;
        lo_address feedback = nullptr; // where the state goes, once the sender asked for it
    };
    // What the senders that asked for the state were sent last.
    struct SlotFeedback
    {
        QString state;
        QString title;
        int countdown = 0;
    };
    struct Feedback
    {
        std::array<SlotFeedback, 10> perSlot; // row n belongs to slot n, row 0 is unused
        bool quiet = false;
        QString volumeText;
        bool hornSounding = false;
        bool hornEnabled = false;
    };

    void readPending();
    Sender* admitted(const QHostAddress& address, quint16 port);
    Sender& admit(const QHostAddress& address, quint16 port);
    void forget(Sender& sender);
    void subscribe(Sender& sender, quint16 replyPort);
    Feedback current() const;
    // The messages that bring a sender who was sent `before` to `now`; everything when `before` is nothing.
    void send(lo_address to, const Feedback& now, const Feedback* before);

    JingleConsole& m_console;
    const QByteArray m_key;
    lo_server m_server = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<Sender> m_senders;
    Feedback m_sent;
    QTimer m_feedback; // many changes in one turn of the event loop go out together
    RefusalLog m_log;
};

// Loopback (127.0.0.0/8, ::1), the private IPv4 ranges (10/8, 172.16/12, 192.168/16) and IPv6 unique local
// addresses (fc00::/7), IPv4 also when written as an IPv4-mapped IPv6 address.
bool isPrivateOrLoopback(const QHostAddress& address);
