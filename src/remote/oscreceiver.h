// OSC over UDP for show-control desks: /klangor/slot/N/play, /stop, /fade, /klangor/stopall and /klangor/volume.
// Messages from senders outside the private and loopback ranges are refused.
#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <lo/lo_types.h>
#include <optional>

class JingleConsole;
class QHostAddress;
class QSocketNotifier;

class OscReceiver : public QObject
{
    Q_OBJECT

public:
    explicit OscReceiver(JingleConsole& console, QObject* parent = nullptr);
    ~OscReceiver() override;

    // Listens on UDP `port` of every interface; false (and why in `error`) when the port cannot be had.
    bool listen(quint16 port, QString* error);

    // One message as it arrived: its address, type tags, first argument when that is an int32, and sender.
    void receive(QByteArrayView path, QByteArrayView types, std::optional<int> intArgument, const QHostAddress& sender);

private:
    void readPending();

    JingleConsole& m_console;
    lo_server m_server = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

// Loopback (127.0.0.0/8, ::1), the private IPv4 ranges (10/8, 172.16/12, 192.168/16) and IPv6 unique local
// addresses (fc00::/7), IPv4 also when written as an IPv4-mapped IPv6 address.
bool isPrivateOrLoopback(const QHostAddress& address);
