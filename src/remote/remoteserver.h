// The LAN page and its live state: an HTTP server that serves the one page built into the program, and the
// WebSockets that page opens. Every request and every WebSocket must carry the access key; at most eight pages are
// connected at once, and a request longer than any the page sends is cut off before it is read into memory. The
// console's changes are pushed to every page; the pages' presses go through the console.
#pragma once

#include "remoteaction.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QTimer>
#include <memory>
#include <vector>

class JingleConsole;
class QHostAddress;
class QWebSocket;

class RemoteServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr int maxClients = 8;
    static constexpr qint64 maxMessageBytes = 4096;
    static constexpr qint64 maxRequestBytes = 64 * 1024;

    RemoteServer(JingleConsole& console, QByteArray key, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on `address`:`port` (0: any free port); false with the system's reason in `error`.
    bool listen(const QHostAddress& address, quint16 port, QString* error);

    int clientCount() const { return int(m_clients.size()); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void acceptWebSockets();
    void receive(QWebSocket* socket, const QString& message);
    void hold(QWebSocket* socket, bool down);
    void drop(QWebSocket* socket);
    void pushState();

    JingleConsole& m_console;
    const QByteArray m_key;
    std::vector<std::unique_ptr<QWebSocket>> m_clients;
    std::vector<QWebSocket*> m_hornHolders; // the pages whose horn button is held now
    QTimer m_push; // many changes in one turn of the event loop go out as one state
};

// Everything a page shows, as the state message it gets: the nine slots (title, total, countdown and its text,
// state, playability), the volume switch and whether the horn is offered.
QJsonObject consoleState(const JingleConsole& console);
