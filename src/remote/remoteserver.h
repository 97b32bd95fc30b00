// The LAN page and its live state: an HTTP server that serves the one page built into the program, and the
// WebSockets that page opens. Every request and every WebSocket must carry the access key. Whoever has not shown it
// yet gets little: few connections in all and per address, a few seconds to send a whole request, one answer, and
// no more than a request's worth of memory; and the server stops taking connections before the program runs out of
// descriptors. At most eight pages are connected at once. The console's changes are pushed to every page; the
// pages' presses go through the console, and a page holds the horn only while it keeps renewing its hold.
#pragma once

#include "consolesnapshot.h"
#include "remoteaction.h"
#include "remotelog.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

class JingleConsole;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class RemoteConnection;

class RemoteServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr int maxClients = 8;
    static constexpr qint64 maxMessageBytes = 4096;
    static constexpr qint64 maxRequestBytes = 64 * 1024;
    // Connections that have not shown the key yet: a new one past either limit closes the oldest of the address
    // with the most, so a flood from one host cannot keep anyone else's page out.
    static constexpr int maxWaiting = 64;
    static constexpr int maxWaitingPerAddress = 8;
    // Time for a whole request, from the connection or from the previous answer on it.
    static constexpr qint64 requestDeadlineMs = 5000;
    // Left for the rest of the program (files, sound server, threads) when connections are no longer taken.
    static constexpr int reservedDescriptors = 64;
    // A page's hold on the horn lasts this long after its last renewal; the page renews it every 100 ms.
    static constexpr qint64 hornLeaseMs = 350;

    RemoteServer(JingleConsole& console, QByteArray key, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on `address`:`port` (0: any free port); false with the system's reason in `error`.
    bool listen(const QHostAddress& address, quint16 port, QString* error);

    int clientCount() const { return int(m_clients.size()); }
    // HTTP connections (not WebSockets) open now, and those of them that have not shown the key.
    int connectionCount() const { return int(m_connections.size()); }
    int waitingCount() const;
    bool accepting() const { return !m_paused; }

    // The highest number of descriptors the program may have open; the soft RLIMIT_NOFILE unless a test says
    // otherwise.
    void setDescriptorLimit(qint64 limit) { m_descriptorLimit = limit; }

    // The timers' handlers, run by the timers while there is something to watch.
    void closeLateConnections();
    void checkDescriptors();
    void checkHornHolds();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    friend class RemoteConnection;
    friend class LimitedTcpServer;

    struct HornHold
    {
        QWebSocket* page = nullptr;
        qint64 renewed = 0;
        bool cut = false; // let go by stop-all or by silence: renewals do not sound it again, a new press does
    };

    QTcpSocket* incoming(qintptr descriptor, QTcpServer* tcp);
    void makeRoomFor(const QHostAddress& address);
    // A connection closed by this side: logged with `why` (unless empty) and no longer counted.
    void forgetClosed(RemoteConnection* connection, const QString& why);
    void closeConnection(RemoteConnection* connection, const QString& why);
    void forget(RemoteConnection* connection);
    void returnMemory();
    void stopAccepting(const QString& why);
    bool hostAllowed(QByteArrayView host);
    bool originAllowed(const QHttpServerRequest& request) const;
    void acceptWebSockets();
    void receive(QWebSocket* socket, const QString& message);
    void hold(QWebSocket* socket, bool down);
    void letGoOfHorn(QWebSocket* socket);
    void drop(QWebSocket* socket);
    void pushState();

    JingleConsole& m_console;
    const QByteArray m_key;
    const QByteArray m_contentSecurityPolicy;
    QTcpServer* m_tcp = nullptr;
    std::vector<std::unique_ptr<QWebSocket>> m_clients;
    std::vector<HornHold> m_hornHolds;
    std::vector<RemoteConnection*> m_connections;
    qint64 m_descriptorLimit = 0;
    bool m_paused = false;
    int m_closedSinceTrim = 0;
    QStringList m_hostNames; // lower case; IPv6 addresses in brackets
    qint64 m_hostNamesRead = 0;
    RefusalLog m_log;
    QTimer m_push; // many changes in one turn of the event loop go out as one state
    QTimer m_deadlines;
    QTimer m_descriptorCheck;
    QTimer m_hornCheck;
};

// Everything a page shows, as the state message it gets: the nine slots (title, total, countdown and its text,
// state, playability), the volume switch and its caption, whether the horn is offered and whether it sounds.
QJsonObject consoleState(const ConsoleSnapshot& console);
