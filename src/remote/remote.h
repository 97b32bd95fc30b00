// The LAN remote as the program starts it with --remote: the page with its WebSockets on one port, OSC on the
// next, and the line that tells the operator where the page is.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class JingleConsole;
class OscReceiver;
class RemoteServer;

class Remote
{
public:
    static constexpr quint16 defaultPort = 8765;

    ~Remote();

    // Starts both servers for `console`: the page on TCP `port`, OSC on UDP `port` + 1, with the key from
    // `keyFile` or a new one when it is empty. Returns nothing when something could not be started; `err` says
    // why. `out` gets the line with the page's addresses.
    static std::unique_ptr<Remote> start(JingleConsole& console, quint16 port, const QString& keyFile, QString* out,
                                         QString* err);

private:
    Remote() = default;

    std::unique_ptr<RemoteServer> m_server;
    std::unique_ptr<OscReceiver> m_osc;
};

// The page's address on each of `hosts` (IPv4 addresses as text), as one line for the operator.
QString pageAddressLine(const QStringList& hosts, quint16 port, const QByteArray& key);
