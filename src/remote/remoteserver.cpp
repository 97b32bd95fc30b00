#include "remote/remoteserver.h"

#include "console/slottext.h"
#include "remote/accesskey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <dirent.h>
#include <limits>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int deadlineCheckMs = 500;
constexpr int descriptorCheckMs = 1000;
constexpr qint64 hostNamesRereadMs = 10000;
// No name of the machine is longer: a longer Host is refused before it is looked at.
constexpr qsizetype maxHostBytes = 300;
// A request line longer than this is taken as one without the key when room is made.
constexpr qsizetype maxFirstLineBytes = 4096;

QByteArray keyOf(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toUtf8();
}

// A socket is deleted once its signals are done, and with the server at the latest.
void letGo(std::unique_ptr<QWebSocket> socket, QObject* server)
{
    socket->setParent(server);
    socket.release()->deleteLater();
}

QString stateMessage(const ConsoleView& view)
{
    return QString::fromUtf8(QJsonDocument(consoleState(view)).toJson(QJsonDocument::Compact));
}

// The page's one inline script and style sheet, allowed by their hashes: nothing else may run or style it, and
// nothing is loaded from elsewhere.
QByteArray contentSecurityPolicy(const QByteArray& page)
{
    const auto hashOf = [&page](const QByteArray& open, const QByteArray& close) {
        const qsizetype start = page.indexOf(open) + open.size();
        const QByteArray inline_ = page.mid(start, page.indexOf(close, start) - start);
        return "'sha256-" + QCryptographicHash::hash(inline_, QCryptographicHash::Sha256).toBase64() + "'";
    };
    return "default-src 'self'; script-src " + hashOf("<script>", "</script>") + "; style-src "
        + hashOf("<style>", "</style>")
        + "; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

QByteArray pageText()
{
    QFile page(QStringLiteral(":/remote/page.html"));
    page.open(QIODevice::ReadOnly);
    return page.readAll();
}

// The names a request may give as its Host: the machine's own names and addresses. Any other name (one an
// attacker's DNS points at this machine) is refused, so a page of another site cannot reach the remote through
// the visitor's browser.
QStringList ownHostNames()
{
    const QString name = QHostInfo::localHostName().toLower();
    QStringList names{QStringLiteral("localhost"), name, name + QStringLiteral(".local")};
    for (QHostAddress address : QNetworkInterface::allAddresses()) {
        address.setScopeId(QString());
        names << (address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                      : address.toString());
    }
    return names;
}

// The descriptors the program has open now.
qint64 openDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        return 0;
    }
    qint64 count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(dir);
    return count - 1; // the directory's own
}

// A port as a Host gives it: 1 to 5 digits, at most 65535.
bool isPort(QStringView text)
{
    bool ok = false;
    return !text.isEmpty() && text.size() <= 5
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
        && text.toUInt(&ok) <= 65535 && ok;
}

qint64 softDescriptorLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(limit.rlim_cur);
}

} // namespace

// One HTTP connection as the server sees it: where it comes from, since when it owes a whole request, whether it
// has shown the key, and how much it sent since its last whole request. Qt's HTTP server reads a request with its
// body into memory before it asks whether the request may be served, so a sender that goes on past the limit is
// cut off; this sees every block before the server reads it.
class RemoteConnection : public QObject
{
    Q_OBJECT

public:
    RemoteConnection(QTcpSocket* socket, RemoteServer* server, qint64 now)
        : QObject(socket)
        , socket(socket)
        , address(socket->peerAddress())
        , since(now)
        , m_server(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            checkFirstLine();
            m_received += this->socket->bytesAvailable();
            if (m_received > RemoteServer::maxRequestBytes && m_server) {
                m_server->forgetClosed(this, [this] {
                    return QStringLiteral("cut off a request of more than %1 bytes from %2")
                        .arg(RemoteServer::maxRequestBytes)
                        .arg(address.toString());
                });
                // After the server has read the block at hand, which it is about to do.
                QMetaObject::invokeMethod(this->socket, &QTcpSocket::abort, Qt::QueuedConnection);
            }
        });
    }
    ~RemoteConnection() override
    {
        if (m_server) {
            m_server->forget(this);
        }
    }

    // A whole request was read: the next one is counted and timed afresh.
    void requestRead(qint64 now)
    {
        m_received = 0;
        since = now;
    }
    // The server no longer keeps this connection in its books (it closed it, or is going).
    void release() { m_server = nullptr; }

    // Once the first request line has come (into the socket's buffer or still the system's), whether it carries the
    // key: looked at, not read, so the server reads the request as it would have.
    void checkFirstLine()
    {
        if (keyed || m_firstLineSeen || !m_server) {
            return;
        }
        QByteArray head = socket->peek(maxFirstLineBytes);
        if (!head.contains('\n') && head.size() < maxFirstLineBytes) {
            QByteArray more(maxFirstLineBytes - head.size(), Qt::Uninitialized);
            const ssize_t got = ::recv(int(socket->socketDescriptor()), more.data(), std::size_t(more.size()),
                                       MSG_PEEK | MSG_DONTWAIT);
            head += more.left(std::max<ssize_t>(got, 0));
        }
        const qsizetype end = head.indexOf('\n');
        m_firstLineSeen = end >= 0 || head.size() >= maxFirstLineBytes;
        keyed = end >= 0 && m_server->lineHasKey(QByteArrayView(head).first(end));
    }

    QTcpSocket* const socket;
    const QHostAddress address;
    qint64 since;
    bool keyed = false;
    bool answered = false; // a connection without the key was given its one answer

private:
    qint64 m_received = 0;
    bool m_firstLineSeen = false;
    RemoteServer* m_server;
};

// Hands every new connection to the server before Qt's HTTP server sees it.
class LimitedTcpServer : public QTcpServer
{
public:
    explicit LimitedTcpServer(RemoteServer* server)
        : QTcpServer(server)
        , m_server(server)
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (QTcpSocket* socket = m_server->incoming(descriptor, this)) {
            addPendingConnection(socket);
        }
    }

private:
    RemoteServer* m_server;
};

QJsonObject consoleState(const ConsoleView& view)
{
    QJsonArray slotStates;
    for (const ConsoleView::Slot& s : view.perSlot) {
        slotStates.append(QJsonObject{
            {QStringLiteral("title"), s.title},
            {QStringLiteral("total"), s.shownTotal},
            {QStringLiteral("countdown"), s.countdown},
            {QStringLiteral("time"), timeText(s.countdown)},
            {QStringLiteral("state"), s.state},
            {QStringLiteral("playable"), s.playable},
        });
    }
    QJsonArray pages;
    for (const ConsoleView::Page& p : view.pages) {
        pages.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("playing"), p.playing}});
    }
    return QJsonObject{
        {QStringLiteral("slots"), slotStates},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("shownPage"), view.shownPage},
        {QStringLiteral("quiet"), view.quiet},
        {QStringLiteral("volumeText"), view.volumeText},
        {QStringLiteral("horn"), view.hornEnabled},
        {QStringLiteral("hornSounding"), view.hornSounding},
    };
}

RemoteServer::RemoteServer(ConsoleLink& link, QByteArray key, RefusalLog& log, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_link(link)
    , m_key(std::move(key))
    , m_contentSecurityPolicy([] {
        // The page lives in this static library; without an explicit reference the linker would drop it.
        static const bool pageRegistered = [] {
            Q_INIT_RESOURCE(remote);
            return true;
        }();
        Q_UNUSED(pageRegistered);
        return contentSecurityPolicy(pageText());
    }())
    , m_descriptorLimit(softDescriptorLimit())
    , m_hostNames(ownHostNames())
    , m_hostNamesRead(link.now())
    , m_log(log)
{
    connect(&link, &ConsoleLink::changed, this, &RemoteServer::pushState);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &RemoteServer::acceptWebSockets);
    m_deadlines.setInterval(deadlineCheckMs);
    connect(&m_deadlines, &QTimer::timeout, this, &RemoteServer::closeLateConnections);
    m_descriptorCheck.setInterval(descriptorCheckMs);
    connect(&m_descriptorCheck, &QTimer::timeout, this, &RemoteServer::checkDescriptors);
}

RemoteServer::~RemoteServer()
{
    // A socket that is deleted closes and says so; it must not come back into drop() while the list of pages is
    // being torn down, nor into forget() once the server is gone. The pages' horn holds end with the link.
    for (RemoteConnection* connection : m_connections) {
        connection->release();
    }
    for (const auto& client : m_clients) {
        client->disconnect(this);
    }
    m_clients.clear();
}

bool RemoteServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    auto* tcp = new LimitedTcpServer(this);
    if (!tcp->listen(address, port)) {
        *error = tcp->errorString();
        delete tcp;
        return false;
    }
    // Qt stops accepting after a failed accept (no descriptor left, for one) and would never start again.
    connect(tcp, &QTcpServer::acceptError, this,
            [this, tcp] { stopAccepting(QStringLiteral("accepting failed: ") + tcp->errorString()); });
    m_tcp = tcp;
    bind(tcp);
    return true;
}

int RemoteServer::waitingCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](auto* c) { return !c->keyed; }));
}

QTcpSocket* RemoteServer::incoming(qintptr descriptor, QTcpServer* tcp)
{
    // The lowest free number is the one handed out: this one says that all below it are taken.
    if (descriptor + reservedDescriptors >= m_descriptorLimit) {
        ::close(int(descriptor));
        stopAccepting(
            QStringLiteral("no more connections taken: fewer than %1 descriptors left").arg(reservedDescriptors));
        return nullptr;
    }
    auto* socket = new QTcpSocket(tcp);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    makeRoomFor(socket->peerAddress());
    m_connections.push_back(new RemoteConnection(socket, this, m_link.now()));
    if (!m_deadlines.isActive()) {
        m_deadlines.start();
    }
    return socket;
}

void RemoteServer::makeRoomFor(const QHostAddress& address)
{
    // The one chosen may turn out to have sent the key by now: then it is no longer waiting, and the choice is made
    // again.
    for (;;) {
        std::vector<std::pair<QHostAddress, int>> perAddress;
        int waiting = 0;
        for (RemoteConnection* c : m_connections) {
            if (c->keyed) {
                continue;
            }
            ++waiting;
            auto counted = std::find_if(perAddress.begin(), perAddress.end(),
                                        [c](const auto& entry) { return entry.first == c->address; });
            if (counted == perAddress.end()) {
                perAddress.emplace_back(c->address, 1);
            } else {
                ++counted->second;
            }
        }
        const auto fromHere = std::find_if(perAddress.begin(), perAddress.end(),
                                           [&address](const auto& entry) { return entry.first == address; });
        QHostAddress crowded;
        if (fromHere != perAddress.end() && fromHere->second >= maxWaitingPerAddress) {
            crowded = address;
        } else if (waiting >= maxWaiting) {
            crowded = std::max_element(perAddress.begin(), perAddress.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
        } else {
            return;
        }
        // The list is in the order the connections came.
        RemoteConnection* victim = *std::find_if(m_connections.begin(), m_connections.end(),
                                                 [&crowded](auto* c) { return !c->keyed && c->address == crowded; });
        victim->checkFirstLine();
        if (!victim->keyed) {
            closeConnection(victim, [crowded] {
                return QStringLiteral("closed the oldest connection without the key from %1: too many waiting")
                    .arg(crowded.toString());
            });
            return;
        }
    }
}

void RemoteServer::forgetClosed(RemoteConnection* connection, const std::function<QString()>& why)
{
    if (why) {
        m_log.refuse(why);
    }
    ++m_closedSinceTrim;
    forget(connection);
    connection->release();
}

void RemoteServer::closeConnection(RemoteConnection* connection, const std::function<QString()>& why)
{
    forgetClosed(connection, why);
    // Its descriptor is free at once; the socket itself goes once Qt's server is done with it.
    connection->socket->abort();
}

void RemoteServer::forget(RemoteConnection* connection)
{
    const auto at = std::find(m_connections.begin(), m_connections.end(), connection);
    if (at == m_connections.end()) {
        return;
    }
    m_connections.erase(at);
    if (m_connections.empty()) {
        m_deadlines.stop();
    }
    returnMemory();
}

void RemoteServer::returnMemory()
{
    // The requests of a flood were read into many small blocks that the allocator keeps for itself once they are
    // free; when the flood is over, they go back to the system.
    if (m_closedSinceTrim > 0 && waitingCount() == 0) {
        m_closedSinceTrim = 0;
        QTimer::singleShot(0, this, [] { ::malloc_trim(0); });
    }
}

void RemoteServer::closeLateConnections()
{
    const qint64 now = m_link.now();
    std::vector<RemoteConnection*> late;
    std::copy_if(m_connections.begin(), m_connections.end(), std::back_inserter(late),
                 [now](auto* c) { return now - c->since > requestDeadlineMs; });
    for (RemoteConnection* c : late) {
        // A page's connection kept open after its answer is simply done; one without the key was too slow.
        if (c->keyed) {
            closeConnection(c, nullptr);
        } else {
            closeConnection(c, [c] {
                return QStringLiteral("closed a connection from %1: no whole request within %2 s")
                    .arg(c->address.toString())
                    .arg(requestDeadlineMs / 1000);
            });
        }
    }
}

void RemoteServer::stopAccepting(const QString& why)
{
    m_log.refuse(why);
    if (m_tcp) {
        m_tcp->pauseAccepting();
    }
    m_paused = true;
    m_descriptorCheck.start();
}

void RemoteServer::checkDescriptors()
{
    if (m_descriptorLimit - openDescriptors() <= 2 * reservedDescriptors) {
        return;
    }
    m_descriptorCheck.stop();
    m_paused = false;
    if (m_tcp) {
        m_tcp->resumeAccepting();
    }
    qCInfo(lcRemote).noquote() << "taking connections again";
}

bool RemoteServer::hostAllowed(QByteArrayView host)
{
    if (host.size() > maxHostBytes) {
        return false;
    }
    QString name = QString::fromLatin1(host).toLower();
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon > name.lastIndexOf(u']')) {
        if (!isPort(QStringView(name).mid(colon + 1))) {
            return false;
        }
        name.truncate(colon);
    }
    if (m_hostNames.contains(name)) {
        return true;
    }
    // The machine may have been given a new address since the names were read.
    const qint64 now = m_link.now();
    if (now - m_hostNamesRead < hostNamesRereadMs) {
        return false;
    }
    m_hostNamesRead = now;
    m_hostNames = ownHostNames();
    return m_hostNames.contains(name);
}

bool RemoteServer::originAllowed(const QHttpServerRequest& request) const
{
    // Browsers always say where a WebSocket's page came from; a client without a page says nothing.
    const QByteArray origin = request.value("origin");
    return origin.isNull() || origin.compare("http://" + request.value("host"), Qt::CaseInsensitive) == 0;
}

bool RemoteServer::lineHasKey(QByteArrayView line) const
{
    const qsizetype target = line.indexOf(' ') + 1;
    const qsizetype targetEnd = line.indexOf(' ', target);
    if (target == 0 || targetEnd < 0) {
        return false;
    }
    return keyMatches(keyOf(QUrl(QString::fromLatin1(line.sliced(target, targetEnd - target)))), m_key);
}

void RemoteServer::answer(const QHttpServerRequest& request, QTcpSocket* socket,
                          QHttpServerResponder::StatusCode status, const QByteArray& body, const QByteArray& type) const
{
    // The address holds the key: no other site may learn it, frame the page, or have it cached; and what a browser
    // shows of a refusal runs nothing either.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(status);
    responder.writeHeaders({{"Cache-Control", "no-store"},
                            {"Referrer-Policy", "no-referrer"},
                            {"X-Content-Type-Options", "nosniff"},
                            {"X-Frame-Options", "DENY"},
                            {"Content-Security-Policy", m_contentSecurityPolicy}});
    if (!type.isEmpty()) {
        responder.writeHeader("Content-Type", type);
    }
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(body);
}

bool RemoteServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // A WebSocket upgrade that is taken here (true) becomes a WebSocket, unless it was answered; one that is not
    // taken is closed by the server after the answer.
    const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    auto* connection = socket->findChild<RemoteConnection*>(QString(), Qt::FindDirectChildrenOnly);
    if (connection) {
        if (connection->answered) {
            return true; // a request sent after the one answer, in the same breath: it gets nothing
        }
        connection->requestRead(m_link.now());
    }
    const auto refuse = [&](QHttpServerResponder::StatusCode status, const std::function<QString()>& why) {
        m_log.refuse([&] {
            return QStringLiteral("refused a %1 %2 from %3")
                .arg(upgrade ? QStringLiteral("WebSocket") : QStringLiteral("request"), why(),
                     request.remoteAddress().toString());
        });
        answer(request, socket, status);
        if (!upgrade) {
            // One answer is all a connection without the key gets.
            if (connection) {
                connection->answered = true;
            }
            QMetaObject::invokeMethod(socket, &QTcpSocket::disconnectFromHost, Qt::QueuedConnection);
        }
        return !upgrade;
    };
    if (!hostAllowed(request.value("host"))) {
        return refuse(QHttpServerResponder::StatusCode::Forbidden,
                      [&] { return QStringLiteral("for the host \"%1\"").arg(escapedForLog(request.value("host"))); });
    }
    if (!keyMatches(keyOf(request.url()), m_key)) {
        return refuse(QHttpServerResponder::StatusCode::Unauthorized, [] { return QStringLiteral("without the key"); });
    }
    if (upgrade) {
        if (!originAllowed(request)) {
            return refuse(QHttpServerResponder::StatusCode::Forbidden, [&] {
                return QStringLiteral("from the page \"%1\"").arg(escapedForLog(request.value("origin")));
            });
        }
        // A WebSocket's messages and number have limits of their own.
        delete connection;
        return true;
    }
    if (connection) {
        connection->keyed = true;
        // A client that sends request after request and reads no answer would have them all held in memory.
        if (socket->bytesToWrite() > maxQueuedAnswerBytes) {
            closeConnection(connection, [&] {
                return QStringLiteral("closed the connection of %1: more than %2 bytes of answers not read")
                    .arg(request.remoteAddress().toString())
                    .arg(maxQueuedAnswerBytes);
            });
            return true;
        }
    }
    if (request.method() != QHttpServerRequest::Method::Get || request.url().path() != u"/") {
        answer(request, socket, QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    answer(request, socket, QHttpServerResponder::StatusCode::Ok, pageText(), "text/html; charset=utf-8");
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    answer(request, socket, QHttpServerResponder::StatusCode::NotFound);
}

void RemoteServer::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (clientCount() >= maxClients) {
            m_log.refuse(QStringLiteral("refused a WebSocket: already %1 pages connected").arg(maxClients));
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
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws] {
            m_log.refuse(
                [ws] { return QStringLiteral("refused a binary message from %1").arg(ws->peerAddress().toString()); });
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] { drop(ws); });
        m_clients.push_back(std::move(socket));
        ws->sendTextMessage(stateMessage(m_link.view()));
    }
}

void RemoteServer::receive(QWebSocket* socket, const QString& message)
{
    const ParsedAction parsed = parseRemoteMessage(message.toUtf8());
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        m_log.refuse([&] {
            return QStringLiteral("refused a message from %1 - %2").arg(socket->peerAddress().toString(), *refusal);
        });
        return;
    }
    const auto& action = std::get<RemoteAction>(parsed);
    if (action.kind == RemoteAction::Kind::Horn) {
        m_link.hold(quintptr(socket), action.on, socket->peerAddress().toString());
    } else {
        m_link.act(action);
    }
}

void RemoteServer::drop(QWebSocket* socket)
{
    // A message over the limit or a broken frame closes the connection from this side.
    const QWebSocketProtocol::CloseCode code = socket->closeCode();
    if (code != QWebSocketProtocol::CloseCodeNormal && code != QWebSocketProtocol::CloseCodeGoingAway) {
        m_log.refuse([&] {
            return QStringLiteral("closed the WebSocket of %1 - %2 %3")
                .arg(socket->peerAddress().toString())
                .arg(int(code))
                .arg(escapedForLog(QStringView(socket->closeReason())));
        });
    }
    // A page that goes away while its horn button is held lets go of it.
    m_link.pageGone(quintptr(socket));
    const auto client
        = std::find_if(m_clients.begin(), m_clients.end(), [socket](const auto& c) { return c.get() == socket; });
    if (client != m_clients.end()) {
        letGo(std::move(*client), this);
        m_clients.erase(client);
    }
}

void RemoteServer::pushState()
{
    if (m_clients.empty()) {
        return;
    }
    const QString state = stateMessage(m_link.view());
    for (const auto& client : m_clients) {
        client->sendTextMessage(state);
    }
}

#include "remoteserver.moc"
