// The LAN remote as the program starts it with --remote: the page with its WebSockets on one port, OSC on the
// next (unless --no-osc), and the line that tells the operator where the page is. Everything the network brings
// (sockets, requests, datagrams, key checks, refusals, their log) is handled on a thread of the remote's own, so no
// sender can hold up the thread that draws the buttons; the console is reached through its link only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

class ConsoleLink;
class JingleConsole;
class NetworkMessagesLimited;
class OscReceiver;
class RefusalLog;
class RemoteServer;

class Remote
{
public:
    static constexpr quint16 defaultPort = 8765;

    ~Remote();

    // Starts the servers for `console`: the page on TCP `port` and, with `osc`, OSC on UDP `port` + 1, with the
    // key from `keyFile` or a new one when it is empty. Returns nothing when something could not be started; `err`
    // says why, or warns of what the operator should mend though the remote runs. `out` gets the line with the
    // page's addresses.
    static std::unique_ptr<Remote> start(JingleConsole& console, quint16 port, const QString& keyFile, bool osc,
                                         QString* out, QString* err);

private:
    explicit Remote(JingleConsole& console);
    // Runs `work` on the network's thread and waits for it.
    void onNetworkThread(const std::function<void()>& work);

    QThread m_thread; // the network's
    std::unique_ptr<RefusalLog> m_log; // lives on the network's thread
    std::unique_ptr<ConsoleLink> m_link; // lives on the console's thread
    std::unique_ptr<NetworkMessagesLimited> m_messages;
    // Made, used and deleted on the network's thread.
    RemoteServer* m_server = nullptr;
    OscReceiver* m_osc = nullptr;
};

// Raises the soft limit of open descriptors to the hard limit, so that a flood of connections meets the server's
// own limits long before the system's. The program polls its descriptors (never select()), so any number is safe.
void raiseDescriptorLimit();

// The page's address on each of `hosts` (IPv4 addresses as text), as one line for the operator.
QString pageAddressLine(const QStringList& hosts, quint16 port, const QByteArray& key);
