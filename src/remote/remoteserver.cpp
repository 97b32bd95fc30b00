#include "remoteserver.h"

#include "accesskey.h"
#include "applyaction.h"
#include "jingleconsole.h"
#include "slottext.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>

namespace {

QByteArray keyOf(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toUtf8();
}

QLatin1StringView stateName(JingleConsole::SlotState state)
{
    switch (state) {
    case JingleConsole::SlotState::Playing:
        return QLatin1StringView("playing");
    case JingleConsole::SlotState::Fading:
        return QLatin1StringView("fading");
    case JingleConsole::SlotState::Ready:
        break;
    }
    return QLatin1StringView("ready");
}

// A socket is deleted once its signals are done, and with the server at the latest.
void letGo(std::unique_ptr<QWebSocket> socket, QObject* server)
{
    socket->setParent(server);
    socket.release()->deleteLater();
}

// Counts what a connection sent since its last whole request and cuts it off past the limit. Qt's HTTP server
// reads a request with its body into memory before it asks whether the request may be served, so without this a
// sender without the key could fill the player's memory. It sees every block before the server reads it.
class RequestLimit : public QObject
{
    Q_OBJECT

public:
    explicit RequestLimit(QTcpSocket* socket)
        : QObject(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_received += socket->bytesAvailable();
            if (m_received > RemoteServer::maxRequestBytes && !m_cutOff) {
                m_cutOff = true;
                qCWarning(lcRemote).noquote() << "cut off a request of more than" << RemoteServer::maxRequestBytes
                                              << "bytes from" << socket->peerAddress().toString();
                // After the server has read this block, which it is about to do.
                QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
            }
        });
    }

    // A whole request was read: the next one is counted afresh.
    void requestRead() { m_received = 0; }

private:
    qint64 m_received = 0;
    bool m_cutOff = false;
};

class LimitedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new RequestLimit(socket);
        addPendingConnection(socket);
    }
};

QString stateMessage(const JingleConsole& console)
{
    return QString::fromUtf8(QJsonDocument(consoleState(console)).toJson(QJsonDocument::Compact));
}

} // namespace

QJsonObject consoleState(const JingleConsole& console)
{
    QJsonArray slotStates;
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        const JingleConsole::JingleSlot& s = console.slot(n);
        slotStates.append(QJsonObject{
            {QStringLiteral("title"), s.title},
            {QStringLiteral("total"), s.shownTotal},
            {QStringLiteral("countdown"), s.countdown},
            {QStringLiteral("time"), timeText(s.countdown)},
            {QStringLiteral("state"), stateName(console.state(n))},
            {QStringLiteral("playable"), s.playable && s.stream != 0},
        });
    }
    return QJsonObject{
        {QStringLiteral("slots"), slotStates},
        {QStringLiteral("quiet"), console.quiet()},
        {QStringLiteral("horn"), console.hornEnabled()},
    };
}

RemoteServer::RemoteServer(JingleConsole& console, QByteArray key, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_console(console)
    , m_key(std::move(key))
{
    // The page lives in this static library; without an explicit reference the linker would drop it.
    static const bool pageRegistered = [] {
        Q_INIT_RESOURCE(remote);
        return true;
    }();
    Q_UNUSED(pageRegistered);
    m_push.setSingleShot(true);
    m_push.setInterval(0);
    connect(&m_push, &QTimer::timeout, this, &RemoteServer::pushState);
    const auto changed = [this] { m_push.start(); };
    connect(&console, &JingleConsole::slotChanged, this, changed);
    connect(&console, &JingleConsole::volumeChanged, this, changed);
    connect(&console, &JingleConsole::hornEnabledChanged, this, changed);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &RemoteServer::acceptWebSockets);
}

RemoteServer::~RemoteServer()
{
    // A socket that is deleted closes and says so; it must not come back into drop() while the list of pages is
    // being torn down.
    for (const auto& client : m_clients) {
        client->disconnect(this);
    }
    m_clients.clear();
    if (!m_hornHolders.empty()) {
        m_console.hornOff();
    }
}

bool RemoteServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    auto* tcp = new LimitedTcpServer(this);
    if (!tcp->listen(address, port)) {
        *error = tcp->errorString();
        delete tcp;
        return false;
    }
    bind(tcp);
    return true;
}

bool RemoteServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // A WebSocket upgrade that is taken here (true) becomes a WebSocket, unless it was answered; one that is not
    // taken is closed by the server after the answer.
    const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    auto* limit = socket->findChild<RequestLimit*>(QString(), Qt::FindDirectChildrenOnly);
    if (limit) {
        limit->requestRead();
    }
    if (!keyMatches(keyOf(request.url()), m_key)) {
        qCWarning(lcRemote).noquote() << "refused a" << (upgrade ? "WebSocket" : "request") << "without the key from"
                                      << request.remoteAddress().toString();
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::Unauthorized);
        return !upgrade;
    }
    if (upgrade) {
        if (limit) {
            limit->deleteLater(); // a WebSocket's messages have limits of their own
        }
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get || request.url().path() != u"/") {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    QFile page(QStringLiteral(":/remote/page.html"));
    page.open(QIODevice::ReadOnly);
    // The address holds the key: no other site may learn it, and no cache keeps the page.
    responder.write(page.readAll(),
                    {{"Content-Type", "text/html; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"Referrer-Policy", "no-referrer"},
                     {"X-Content-Type-Options", "nosniff"}});
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

void RemoteServer::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (clientCount() >= maxClients) {
            qCWarning(lcRemote).noquote() << "refused a WebSocket: already" << maxClients << "pages connected";
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many pages"));
            letGo(std::move(socket), this);
            continue;
        }
        QWebSocket* ws = socket.get();
        // A longer message closes the connection (close code 1009) before it is read into memory.
        ws->setMaxAllowedIncomingFrameSize(maxMessageBytes);
        ws->setMaxAllowedIncomingMessageSize(maxMessageBytes);
        connect(ws, &QWebSocket::textMessageReceived, this,
                [this, ws](const QString& message) { receive(ws, message); });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [ws] {
            qCWarning(lcRemote).noquote() << "refused a binary message from" << ws->peerAddress().toString();
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] { drop(ws); });
        m_clients.push_back(std::move(socket));
        ws->sendTextMessage(stateMessage(m_console));
    }
}

void RemoteServer::receive(QWebSocket* socket, const QString& message)
{
    const ParsedAction parsed = parseRemoteMessage(message.toUtf8());
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        qCWarning(lcRemote).noquote() << "refused a message from" << socket->peerAddress().toString() << "-"
                                      << *refusal;
        return;
    }
    const auto& action = std::get<RemoteAction>(parsed);
    if (action.kind == RemoteAction::Kind::Horn) {
        hold(socket, action.on);
    } else {
        applyRemoteAction(m_console, action);
    }
}

void RemoteServer::hold(QWebSocket* socket, bool down)
{
    const auto held = std::find(m_hornHolders.begin(), m_hornHolders.end(), socket);
    if (down && held == m_hornHolders.end() && m_console.hornEnabled()) {
        m_hornHolders.push_back(socket);
        if (m_hornHolders.size() == 1) {
            m_console.hornOn();
        }
    } else if (!down && held != m_hornHolders.end()) {
        m_hornHolders.erase(held);
        if (m_hornHolders.empty()) {
            m_console.hornOff();
        }
    }
}

void RemoteServer::drop(QWebSocket* socket)
{
    // A message over the limit or a broken frame closes the connection from this side.
    const QWebSocketProtocol::CloseCode code = socket->closeCode();
    if (code != QWebSocketProtocol::CloseCodeNormal && code != QWebSocketProtocol::CloseCodeGoingAway) {
        qCWarning(lcRemote).noquote() << "closed the WebSocket of" << socket->peerAddress().toString() << "-"
                                      << int(code) << socket->closeReason();
    }
    // A page that goes away while its horn button is held lets go of it: no horn sounds on without a finger.
    hold(socket, false);
    const auto client
        = std::find_if(m_clients.begin(), m_clients.end(), [socket](const auto& c) { return c.get() == socket; });
    if (client != m_clients.end()) {
        letGo(std::move(*client), this);
        m_clients.erase(client);
    }
}

void RemoteServer::pushState()
{
    const QString state = stateMessage(m_console);
    for (const auto& client : m_clients) {
        client->sendTextMessage(state);
    }
}

#include "remoteserver.moc"
