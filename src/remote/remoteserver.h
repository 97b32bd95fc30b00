// The LAN page and its live state: an HTTP server that serves the one page built into the program, and the
// WebSockets that page opens. Every request and every WebSocket must carry the access key. Whoever has not shown it
// yet gets little: few connections in all and per address, a few seconds to send a whole request, one answer, and
// no more than a request's worth of memory; and the server stops taking connections before the program runs out of
// descriptors. At most eight pages are connected at once. The console's changes are pushed to every page; the
// pages' presses go through the console (by way of the console link), and a page holds the horn only while it keeps
// renewing its hold. Every answer carries the headers that keep other sites from running anything on it or
// framing it.
#pragma once

#include "remote/consolelink.h"
#include "remote/remotelog.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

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
    // Answers waiting for a client with the key that does not read them: past this, its connection is closed.
    static constexpr qint64 maxQueuedAnswerBytes = 256 * 1024;
    // Connections that have not shown the key yet: a new one past either limit closes the oldest of the address
    // with the most, so a flood from one host cannot keep anyone else's page out. A connection whose first request
    // line carries the key is never closed to make room: that line is looked at (not read) before one is chosen.
    static constexpr int maxWaiting = 64;
    static constexpr int maxWaitingPerAddress = 8;
    // Time for a whole request, from the connection or from the previous answer on it.
    static constexpr qint64 requestDeadlineMs = 5000;
    // Left for the rest of the program (files, sound server, threads) when connections are no longer taken.
    static constexpr int reservedDescriptors = 64;

    // `link` reaches the console, `log` takes the refusals; both outlive the server.
    RemoteServer(ConsoleLink& link, QByteArray key, RefusalLog& log, QObject* parent = nullptr);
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

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    friend class RemoteConnection;
    friend class LimitedTcpServer;

    QTcpSocket* incoming(qintptr descriptor, QTcpServer* tcp);
    void makeRoomFor(const QHostAddress& address);
    // A connection closed by this side: logged with the line `why` makes (unless there is none) and no longer
    // counted.
    void forgetClosed(RemoteConnection* connection, const std::function<QString()>& why);
    void closeConnection(RemoteConnection* connection, const std::function<QString()>& why);
    void forget(RemoteConnection* connection);
    void returnMemory();
    void stopAccepting(const QString& why);
    bool hostAllowed(QByteArrayView host);
    // Whether a request line (method, target, version) asks with the key.
    bool lineHasKey(QByteArrayView line) const;
    // The answer with the headers every answer carries.
    void answer(const QHttpServerRequest& request, QTcpSocket* socket, QHttpServerResponder::StatusCode status,
                const QByteArray& body = QByteArray(), const QByteArray& type = QByteArray()) const;
    bool originAllowed(const QHttpServerRequest& request) const;
    void acceptWebSockets();
    void receive(QWebSocket* socket, const QString& message);
    void drop(QWebSocket* socket);
    void pushState();

    ConsoleLink& m_link;
    const QByteArray m_key;
    const QByteArray m_contentSecurityPolicy;
    QTcpServer* m_tcp = nullptr;
    std::vector<std::unique_ptr<QWebSocket>> m_clients;
    std::vector<RemoteConnection*> m_connections;
    qint64 m_descriptorLimit = 0;
    bool m_paused = false;
    int m_closedSinceTrim = 0;
    QStringList m_hostNames; // lower case; IPv6 addresses in brackets
    qint64 m_hostNamesRead = 0;
    RefusalLog& m_log;
    QTimer m_deadlines;
    QTimer m_descriptorCheck;
};

// Everything a page shows, as the state message it gets: the nine slots of the page shown on the touch screen (title,
// total, countdown and its text, state, playability), the show's pages (name, whether a jingle of it plays) and the
// one shown, the volume switch and its caption, whether the horn is offered and whether it sounds.
QJsonObject consoleState(const ConsoleView& view);
