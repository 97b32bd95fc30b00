// The remote in-process on the loopback address: the page and its WebSockets driven by Qt's own HTTP and
// WebSocket clients, OSC by liblo's oscsend, all acting on a console model on the real engine. Network replies are
// awaited with a bounded wait on their arrival; the console's clock stays in the test's hand.
#include "console/consolefixture.h"
#include "remote/oscdatagram.h"
#include "remote/oscreceiver.h"
#include "remote/remoteserver.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <cstring>
#include <lo/lo.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int replyWaitMs = 10000;
const QByteArray key = "0123456789abcdef0123456789abcdef";

// The remote's log lines, collected while a test runs; every line still goes where it went before.
std::vector<QString> logLines;
QtMessageHandler previousHandler = nullptr;
void collectLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "klangor.remote") {
        logLines.push_back(message);
    }
    previousHandler(type, context, message);
}

// A page's WebSocket and every state it was sent.
struct Page
{
    std::unique_ptr<QWebSocket> socket;
    std::vector<QJsonObject> states;
    bool ended = false; // the connection was refused or has closed

    // `origin`: the page the browser says the WebSocket comes from; none for a client without a page.
    explicit Page(const QString& origin = QString())
        : socket(std::make_unique<QWebSocket>(origin))
    {
        QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { ended = true; });
        QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this] { ended = true; });
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
            states.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
    }
    QJsonObject slotState(int n) const { return states.back()[QStringLiteral("slots")].toArray()[n - 1].toObject(); }
};

class Remote : public ConsoleFixture
{
protected:
    Remote()
    {
        logLines.clear();
        previousHandler = qInstallMessageHandler(collectLog);
        QString error;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        port = server.serverPorts().value(0);
        console.slot_laden(1, writeWav(QStringLiteral("Eins.wav"), 5.0));
        console.slot_laden(2, writeWav(QStringLiteral("Zwei.wav"), 5.0));
    }
    ~Remote() override { qInstallMessageHandler(previousHandler); }

    QUrl url(const QString& path, const QByteArray& withKey, const char* scheme = "http") const
    {
        QUrl u;
        u.setScheme(QString::fromLatin1(scheme));
        u.setHost(QStringLiteral("127.0.0.1"));
        u.setPort(port);
        u.setPath(path);
        if (!withKey.isNull()) {
            u.setQuery(QUrlQuery{{QStringLiteral("key"), QString::fromLatin1(withKey)}});
        }
        return u;
    }

    // The status and body of a GET.
    std::pair<int, QByteArray> get(const QUrl& u)
    {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(u)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, replyWaitMs));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    // A page connected with `withKey`: open once its first state came, closed when it was refused.
    std::unique_ptr<Page> open(const QByteArray& withKey, const QString& origin = QString())
    {
        auto page = std::make_unique<Page>(origin);
        page->socket->open(url(QStringLiteral("/"), withKey, "ws"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->states.empty() || page->ended; }, replyWaitMs));
        return page;
    }

    // Sends `message` and waits until the server has taken it, by a round trip of a second, harmless message.
    void send(Page& page, const QString& message)
    {
        QSignalSpy pong(page.socket.get(), &QWebSocket::pong);
        page.socket->sendTextMessage(message);
        page.socket->ping();
        EXPECT_TRUE(pong.wait(replyWaitMs));
        QCoreApplication::processEvents();
    }

    bool waitForState(Page& page, int n, const char* state)
    {
        return QTest::qWaitFor(
            [&] { return page.slotState(n)[QStringLiteral("state")].toString() == QLatin1StringView(state); },
            replyWaitMs);
    }

    // A connection from `from` (any address of the loopback range) that has sent nothing yet.
    std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress& from = QHostAddress::LocalHost)
    {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(from));
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(replyWaitMs));
        return socket;
    }

    // What the server answers `request` on a connection of its own, up to the end of the answer's head.
    QByteArray ask(const QByteArray& request)
    {
        const std::unique_ptr<QTcpSocket> socket = connectFrom();
        socket->write(request);
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                socket->waitForReadyRead(10);
                answer += socket->readAll();
                return answer.contains("\r\n\r\n") || socket->state() != QAbstractSocket::ConnectedState;
            },
            replyWaitMs));
        return answer;
    }

    RefusalLog log{[this] { return clockMs; }};
    ConsoleLink link{console, log};
    RemoteServer server{link, key, log};
    quint16 port = 0;
    QNetworkAccessManager network;
};

bool closedByServer(QTcpSocket& socket)
{
    return QTest::qWaitFor(
        [&] {
            socket.waitForReadyRead(10);
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        replyWaitMs);
}

TEST_F(Remote, ThePageNeedsTheKey)
{
    const struct
    {
        const char* name;
        QUrl url;
        int status;
    } cases[] = {
        {"with the key", url(QStringLiteral("/"), key), 200},
        {"without a key", url(QStringLiteral("/"), QByteArray()), 401},
        {"with an empty key", url(QStringLiteral("/"), ""), 401},
        {"with a wrong key", url(QStringLiteral("/"), "0123456789abcdef0123456789abcdee"), 401},
        {"with a key's beginning", url(QStringLiteral("/"), key.left(16)), 401},
        {"anything else without a key", url(QStringLiteral("/favicon.ico"), QByteArray()), 401},
        {"anything else with the key", url(QStringLiteral("/favicon.ico"), key), 404},
    };
    // Nothing of elsewhere may run on the page, nor the page in a frame of elsewhere.
    std::unique_ptr<QNetworkReply> page(network.get(QNetworkRequest(url(QStringLiteral("/"), key))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isFinished(); }, replyWaitMs));
    const QByteArray policy = page->rawHeader("Content-Security-Policy");
    EXPECT_TRUE(policy.startsWith("default-src 'self'; script-src 'sha256-")) << policy.toStdString();
    EXPECT_TRUE(policy.contains("frame-ancestors 'none'"));
    EXPECT_EQ(page->rawHeader("X-Frame-Options"), "DENY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = get(c.url);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(body.contains("<button id=\"stopall\""), c.status == 200);
    }
    // Refusals are logged, without the key that was tried.
    EXPECT_EQ(logLines.size(), 5u);
    for (const QString& line : logLines) {
        EXPECT_TRUE(line.contains(QStringLiteral("without the key"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("0123456789abcdef")));
    }
}

// A sender that goes on and on is cut off before the request is read, so it cannot fill the player's memory; a
// request of a usual size with the same body gets its answer.
TEST_F(Remote, ARequestLongerThanAnyPageSendsIsCutOff)
{
    for (const qint64 bodyBytes : {qint64(1000), 16 * RemoteServer::maxRequestBytes}) {
        SCOPED_TRACE(bodyBytes);
        logLines.clear();
        QTcpSocket sender;
        sender.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(sender.waitForConnected(replyWaitMs));
        sender.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(bodyBytes)
                     + "\r\n\r\n" + QByteArray(bodyBytes, 'x'));
        QByteArray answer;
        bool ended = false;
        QObject::connect(&sender, &QTcpSocket::readyRead, [&] { answer += sender.readAll(); });
        QObject::connect(&sender, &QTcpSocket::disconnected, [&] { ended = true; });
        QObject::connect(&sender, &QTcpSocket::errorOccurred, [&] { ended = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended || answer.contains("\r\n\r\n"); }, replyWaitMs));
        const bool cutOff = bodyBytes > RemoteServer::maxRequestBytes;
        EXPECT_EQ(answer.startsWith("HTTP/1.1 401"), !cutOff) << answer.left(80).toStdString();
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_TRUE(logLines[0].contains(cutOff ? QStringLiteral("cut off") : QStringLiteral("without the key")))
            << logLines[0].toStdString();
    }
    // The page is served as before.
    EXPECT_EQ(get(url(QStringLiteral("/"), key)).first, 200);
}

TEST_F(Remote, AWebSocketNeedsTheKey)
{
    for (const QByteArray& wrong : {QByteArray(), QByteArray(""), key.left(31), QByteArray(key).replace('0', '1')}) {
        SCOPED_TRACE(wrong.toStdString());
        const std::unique_ptr<Page> page = open(wrong);
        EXPECT_TRUE(page->states.empty());
        EXPECT_TRUE(page->ended);
        // The upgrade is answered 401, as a page request is.
        EXPECT_TRUE(page->socket->errorString().contains(QStringLiteral("401")))
            << page->socket->errorString().toStdString();
    }
    EXPECT_EQ(server.clientCount(), 0);
    EXPECT_EQ(logLines.size(), 4u);
}

TEST_F(Remote, APageGetsTheStateAndPressesGoThroughTheConsole)
{
    const std::unique_ptr<Page> page = open(key);
    ASSERT_FALSE(page->states.empty());
    EXPECT_EQ(page->slotState(1)[QStringLiteral("title")].toString(), QStringLiteral("Eins.wav"));
    EXPECT_EQ(page->slotState(1)[QStringLiteral("time")].toString(), QStringLiteral("00:05"));
    EXPECT_EQ(page->slotState(3)[QStringLiteral("playable")].toBool(), false);

    send(*page, QStringLiteral(R"({"action":"play","slot":1})"));
    EXPECT_TRUE(console.isPlaying(1));
    EXPECT_EQ(activity(1), klangor::audio::ACTIVE_PLAYING);
    ASSERT_TRUE(waitForState(*page, 1, "playing"));

    // A press in the program shows on the page, the countdown as the program counts it.
    console.pressPlay(2);
    play(1.0);
    console.countdownTick(2);
    ASSERT_TRUE(waitForState(*page, 2, "playing"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->slotState(2)[QStringLiteral("time")] == QStringLiteral("00:04"); },
                                replyWaitMs));

    // The bounce guard holds for the page as for the touch screen.
    clockMs += JingleConsole::bounceGuardMs - 1;
    send(*page, QStringLiteral(R"({"action":"stop","slot":1})"));
    EXPECT_TRUE(console.isPlaying(1));
    clockMs += 1;
    send(*page, QStringLiteral(R"({"action":"stop","slot":1})"));
    EXPECT_FALSE(console.isPlaying(1));
    ASSERT_TRUE(waitForState(*page, 1, "ready"));

    send(*page, QStringLiteral(R"({"action":"fade","slot":2})"));
    EXPECT_EQ(console.state(2), JingleConsole::SlotState::Fading);
    send(*page, QStringLiteral(R"({"action":"volume","quiet":true})"));
    EXPECT_TRUE(console.quiet());
    send(*page, QStringLiteral(R"({"action":"volume","quiet":true})"));
    EXPECT_TRUE(console.quiet()); // a second page's stale switch does not flip it back
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->states.back()[QStringLiteral("quiet")].toBool(); }, replyWaitMs));
    send(*page, QStringLiteral(R"({"action":"stopall"})"));
    EXPECT_FALSE(console.isPlaying(2));
    EXPECT_TRUE(logLines.empty());
}

// The page shows the show's pages and the touch screen's page, follows the touch screen when it switches, switches it
// itself, and presses the slots of the page shown.
TEST_F(Remote, APageShowsAndSwitchesTheTouchScreensPage)
{
    ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 2);
    console.showPage(2);
    console.slot_laden(1, writeWav(QStringLiteral("Pause.wav"), 5.0));
    console.showPage(1);
    const std::unique_ptr<Page> page = open(key);
    ASSERT_FALSE(page->states.empty());
    const auto pageState
        = [&](int p) { return page->states.back()[QStringLiteral("pages")].toArray().at(p - 1).toObject(); };
    const auto shownPage = [&] { return page->states.back()[QStringLiteral("shownPage")].toInt(); };
    EXPECT_EQ(page->states.back()[QStringLiteral("pages")].toArray().size(), 2);
    EXPECT_EQ(pageState(1)[QStringLiteral("name")].toString(), QStringLiteral("Seite 1"));
    EXPECT_EQ(pageState(2)[QStringLiteral("name")].toString(), QStringLiteral("Pause"));
    EXPECT_EQ(shownPage(), 1);

    // The touch screen switches while page 1 plays: the page follows, and marks page 1 as playing.
    send(*page, QStringLiteral(R"({"action":"play","slot":1})"));
    console.showPage(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPage() == 2; }, replyWaitMs));
    EXPECT_EQ(page->slotState(1)[QStringLiteral("title")].toString(), QStringLiteral("Pause.wav"));
    EXPECT_EQ(page->slotState(1)[QStringLiteral("state")].toString(), QStringLiteral("ready"));
    EXPECT_TRUE(pageState(1)[QStringLiteral("playing")].toBool());
    EXPECT_FALSE(pageState(2)[QStringLiteral("playing")].toBool());

    // Its presses reach the page shown.
    send(*page, QStringLiteral(R"({"action":"play","slot":1})"));
    EXPECT_TRUE(console.isPlaying(2, 1));
    EXPECT_TRUE(console.isPlaying(1, 1));

    // It switches the touch screen; a page the show does not have changes nothing, one outside 1 to 8 is refused.
    send(*page, QStringLiteral(R"({"action":"page","page":1})"));
    EXPECT_EQ(console.shownPage(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPage() == 1; }, replyWaitMs));
    EXPECT_EQ(page->slotState(1)[QStringLiteral("title")].toString(), QStringLiteral("Eins.wav"));
    send(*page, QStringLiteral(R"({"action":"page","page":5})"));
    EXPECT_EQ(console.shownPage(), 1);
    EXPECT_TRUE(logLines.empty());
    send(*page, QStringLiteral(R"({"action":"page","page":9})"));
    EXPECT_EQ(console.shownPage(), 1);
    EXPECT_EQ(logLines.size(), 1u);
    EXPECT_FALSE(page->ended);

    // A page added or renamed on the touch screen shows at once.
    console.renamePage(2, QStringLiteral("Halbzeit"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pageState(2)[QStringLiteral("name")].toString() == QStringLiteral("Halbzeit"); }, replyWaitMs));
}

TEST_F(Remote, BadMessagesAreRefusedAndChangeNothing)
{
    const std::unique_ptr<Page> page = open(key);
    console.pressPlay(2);
    const char* const messages[] = {
        R"({"action":"play","slot":0})",
        R"({"action":"play","slot":10})",
        R"({"action":"stop","slot":10})",
        R"({"action":"load","slot":1,"path":"/tmp/x.wav"})",
        R"({"action":"shutdown"})",
        R"({"action":"play","slot":1)",
        "play 1",
    };
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        logLines.clear();
        send(*page, QString::fromLatin1(message));
        EXPECT_EQ(logLines.size(), 1u);
        EXPECT_FALSE(console.isPlaying(1));
        EXPECT_TRUE(console.isPlaying(2));
        EXPECT_FALSE(page->ended);
    }
    // A message over 4 KiB ends the connection unread.
    logLines.clear();
    page->socket->sendTextMessage(QStringLiteral(R"({"action":"play","slot":1,"pad":"%1"})")
                                      .arg(QString(int(RemoteServer::maxMessageBytes), u'x')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->ended; }, replyWaitMs));
    EXPECT_EQ(page->socket->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_FALSE(console.isPlaying(1));
    EXPECT_TRUE(console.isPlaying(2));
    EXPECT_FALSE(logLines.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 0; }, replyWaitMs));
}

TEST_F(Remote, AtMostEightPages)
{
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < RemoteServer::maxClients; ++i) {
        pages.push_back(open(key));
        ASSERT_FALSE(pages.back()->states.empty());
    }
    const std::unique_ptr<Page> ninth = open(key);
    EXPECT_TRUE(ninth->states.empty());
    EXPECT_TRUE(ninth->ended);
    EXPECT_EQ(logLines.size(), 1u);
    EXPECT_EQ(server.clientCount(), RemoteServer::maxClients);

    // A place that comes free can be taken again.
    pages.back()->socket->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == RemoteServer::maxClients - 1; }, replyWaitMs));
    EXPECT_FALSE(open(key)->states.empty());
}

TEST_F(Remote, TheHornSoundsOnlyWhileHeld)
{
    const std::unique_ptr<Page> page = open(key);
    send(*page, QStringLiteral(R"({"action":"horn","down":true})"));
    EXPECT_EQ(console.horn().SineStream, 0u); // not offered: the page cannot sound it
    console.setHornEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->states.back()[QStringLiteral("horn")].toBool(); }, replyWaitMs));

    struct
    {
        const char* name;
        std::function<void()> letGo;
    } ways[] = {
        {"the finger leaves", [&] { send(*page, QStringLiteral(R"({"action":"horn","down":false})")); }},
        {"the page goes away", [&] { page->socket->abort(); }},
    };
    for (auto& way : ways) {
        SCOPED_TRACE(way.name);
        send(*page, QStringLiteral(R"({"action":"horn","down":true})"));
        const auto horn = console.horn().SineStream;
        ASSERT_NE(horn, 0u);
        EXPECT_EQ(engine->ChannelIsActive(horn), klangor::audio::ACTIVE_PLAYING);
        way.letGo();
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine->ChannelIsActive(horn) == klangor::audio::ACTIVE_STOPPED; },
                                    replyWaitMs));
    }
}

// The limits for connections that have not shown the key: whatever a flood does, the page loads.
TEST_F(Remote, ConnectionsWithoutTheKeyAreFewAndTheOldestGo)
{
    const struct
    {
        const char* name;
        int addresses; // flooding from 127.0.0.2 onwards
        int each; // idle connections from each
        int closed; // of them closed to make room
    } cases[] = {
        {"up to the limit of one address", 1, RemoteServer::maxWaitingPerAddress, 0},
        {"past the limit of one address", 1, RemoteServer::maxWaitingPerAddress + 5, 5},
        {"up to the limit in all", RemoteServer::maxWaiting / RemoteServer::maxWaitingPerAddress,
         RemoteServer::maxWaitingPerAddress, 0},
        {"past the limit in all", RemoteServer::maxWaiting / RemoteServer::maxWaitingPerAddress + 1,
         RemoteServer::maxWaitingPerAddress, RemoteServer::maxWaitingPerAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        clockMs += RefusalLog::windowMs; // every refusal of this case in the log
        const auto madeRoom = [] {
            return int(std::count_if(logLines.begin(), logLines.end(),
                                     [](const QString& l) { return l.contains(QStringLiteral("too many waiting")); }));
        };
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int a = 0; a < c.addresses; ++a) {
            const QHostAddress from(QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address() + quint32(a));
            for (int i = 0; i < c.each; ++i) {
                flood.push_back(connectFrom(from));
                // One at a time, so that "oldest" means something.
                ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() + madeRoom() == int(flood.size()); },
                                            replyWaitMs));
            }
        }
        const int total = c.addresses * c.each;
        EXPECT_EQ(server.waitingCount(), total - c.closed);
        EXPECT_EQ(madeRoom(), c.closed);
        int closed = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                closed = 0;
                for (const auto& socket : flood) {
                    socket->waitForReadyRead(0);
                    closed += socket->state() != QAbstractSocket::ConnectedState;
                }
                return closed == c.closed;
            },
            replyWaitMs))
            << closed;
        // The first from the crowded address went, never a newer one.
        if (c.closed > 0 && c.addresses == 1) {
            for (int i = 0; i < total; ++i) {
                EXPECT_EQ(flood[std::size_t(i)]->state() == QAbstractSocket::ConnectedState, i >= c.closed) << i;
            }
        }
        // Someone with the key still gets the page, from an address of the flood or another.
        EXPECT_EQ(get(url(QStringLiteral("/"), key)).first, 200);
        // Once their time is up, all of them go.
        clockMs += RemoteServer::requestDeadlineMs + 1;
        server.closeLateConnections();
        EXPECT_EQ(server.connectionCount(), 0);
        for (const auto& socket : flood) {
            EXPECT_TRUE(closedByServer(*socket));
        }
    }
}

TEST_F(Remote, AConnectionHasAFewSecondsForAWholeRequest)
{
    const std::unique_ptr<QTcpSocket> slow = connectFrom();
    slow->write("GET /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // the head never ends
    const std::unique_ptr<QTcpSocket> idle = connectFrom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, replyWaitMs));
    clockMs += RemoteServer::requestDeadlineMs;
    server.closeLateConnections();
    EXPECT_EQ(server.connectionCount(), 2); // not yet
    clockMs += 1;
    server.closeLateConnections();
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(closedByServer(*slow));
    EXPECT_TRUE(closedByServer(*idle));
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const QString& l) { return l.contains(QStringLiteral("no whole request")); }),
              2);

    // A page's connection kept open after its answer goes as quietly once it has been idle as long.
    logLines.clear();
    const std::unique_ptr<QTcpSocket> keyed = connectFrom();
    keyed->write("GET /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            keyed->waitForReadyRead(10);
            answer += keyed->readAll();
            return answer.contains("</html>");
        },
        replyWaitMs));
    EXPECT_EQ(server.waitingCount(), 0);
    EXPECT_EQ(server.connectionCount(), 1);
    clockMs += RemoteServer::requestDeadlineMs + 1;
    server.closeLateConnections();
    EXPECT_TRUE(closedByServer(*keyed));
    EXPECT_TRUE(logLines.empty());
}

// Before the last descriptors are gone, the server takes no more connections, and takes them again once there are
// descriptors to spare.
TEST_F(Remote, NoConnectionsAreTakenWhenDescriptorsRunLow)
{
    // Every descriptor is among the last. (Not "from the next free one on": the engine's threads open and close
    // files of their own meanwhile, so the number the connection gets may be a lower one that has come free.)
    server.setDescriptorLimit(RemoteServer::reservedDescriptors);
    const std::unique_ptr<QTcpSocket> turnedAway = connectFrom();
    EXPECT_TRUE(closedByServer(*turnedAway));
    EXPECT_FALSE(server.accepting());
    EXPECT_EQ(server.connectionCount(), 0);
    ASSERT_FALSE(logLines.empty());
    EXPECT_TRUE(logLines.back().contains(QStringLiteral("descriptors left"))) << logLines.back().toStdString();

    // Still short: nothing changes.
    server.checkDescriptors();
    EXPECT_FALSE(server.accepting());
    // Descriptors to spare again: the page loads.
    const int next = ::dup(0);
    ::close(next);
    server.setDescriptorLimit(next + 4 * RemoteServer::reservedDescriptors);
    server.checkDescriptors();
    EXPECT_TRUE(server.accepting());
    EXPECT_EQ(get(url(QStringLiteral("/"), key)).first, 200);
}

// The page only under the program's own names, and its WebSocket only from the page itself: another site that
// points its name at this machine, or opens the socket from its own page, is refused.
TEST_F(Remote, ForeignHostsAndOriginsAreRefused)
{
    const struct
    {
        QByteArray host;
        const char* status;
    } hosts[] = {
        {"127.0.0.1:" + QByteArray::number(port), "200"},
        {"127.0.0.1", "200"},
        {"LOCALHOST:" + QByteArray::number(port), "200"},
        {"evil.example:" + QByteArray::number(port), "403"},
        {"127.0.0.1.evil.example", "403"},
        {"evil.example\x1b[2J", "403"},
        // The port part is a port or the host is refused.
        {"localhost:evil.example", "403"},
        {"127.0.0.1:80x", "403"},
        {"127.0.0.1:65536", "403"},
        {"127.0.0.1:", "403"},
        // Long and hostile, cheap to refuse and logged in short.
        {"127.0.0.1" + QByteArray(60000, '\x1b'), "403"},
    };
    for (const auto& h : hosts) {
        SCOPED_TRACE(h.host.left(40).toStdString());
        clockMs += RefusalLog::windowMs; // every refusal of this case in the log
        logLines.clear();
        const QByteArray answer = ask("GET /?key=" + key + " HTTP/1.1\r\nHost: " + h.host + "\r\n\r\n");
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray(h.status))) << answer.left(40).toStdString();
        if (QByteArray(h.status) == "403") {
            ASSERT_EQ(logLines.size(), 1u);
            EXPECT_TRUE(logLines[0].contains(QStringLiteral("for the host"))) << logLines[0].toStdString();
            EXPECT_FALSE(logLines[0].contains(QChar(0x1b)));
            EXPECT_LE(logLines[0].size(), RefusalLog::maxLineChars);
        }
    }

    const QString ownPage = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const struct
    {
        QString origin;
        bool accepted;
    } origins[] = {
        {QString(), true},
        {ownPage, true},
        {QStringLiteral("http://evil.example"), false},
        {QStringLiteral("null"), false},
        {ownPage + QStringLiteral(".evil.example"), false},
        {QStringLiteral("https://127.0.0.1:%1").arg(port), false},
    };
    for (const auto& o : origins) {
        SCOPED_TRACE(o.origin.toStdString());
        logLines.clear();
        const std::unique_ptr<Page> page = open(key, o.origin);
        EXPECT_EQ(!page->states.empty(), o.accepted);
        EXPECT_EQ(logLines.size(), o.accepted ? 0u : 1u);
    }
}

// Every answer, a refusal as much as the page, keeps other sites from framing it or running anything on it.
TEST_F(Remote, EveryAnswerCarriesTheSecurityHeaders)
{
    const struct
    {
        const char* name;
        QByteArray request;
        const char* status;
    } cases[] = {
        {"the page", "GET /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200"},
        {"without the key", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "401"},
        {"a foreign host", "GET /?key=" + key + " HTTP/1.1\r\nHost: evil.example\r\n\r\n", "403"},
        {"nothing there", "GET /favicon.ico?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404"},
        {"another method", "POST /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = ask(c.request);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray(c.status))) << answer.left(40).toStdString();
        const QByteArray head = answer.left(answer.indexOf("\r\n\r\n")).toLower();
        for (const char* header : {"\r\ncontent-security-policy: default-src 'self'; script-src 'sha256-",
                                   "\r\nx-frame-options: deny", "\r\nx-content-type-options: nosniff"}) {
            EXPECT_TRUE(head.contains(header)) << header;
        }
    }
}

// A connection without the key gets one answer, however many requests it sends in one go; one with the key gets
// an answer to each.
TEST_F(Remote, OneAnswerPerConnectionWithoutTheKey)
{
    const QByteArray keyed = "GET /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray unkeyed = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray foreign = "GET /?key=" + key + " HTTP/1.1\r\nHost: evil.example\r\n\r\n";
    const struct
    {
        const char* name;
        QByteArray requests;
        int answers;
        const char* first;
    } cases[] = {
        {"two without the key", unkeyed + unkeyed, 1, "401"},
        {"fifty without the key", unkeyed.repeated(50), 1, "401"},
        {"a foreign host, then the key", foreign + keyed, 1, "403"},
        {"two with the key", keyed + keyed, 2, "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTcpSocket> socket = connectFrom();
        socket->write(c.requests);
        QByteArray answers;
        const bool keepsOpen = c.answers > 1;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                socket->waitForReadyRead(10);
                answers += socket->readAll();
                return keepsOpen ? answers.count("</html>") == c.answers
                                 : socket->state() == QAbstractSocket::UnconnectedState;
            },
            replyWaitMs));
        EXPECT_TRUE(answers.startsWith("HTTP/1.1 " + QByteArray(c.first))) << answers.left(40).toStdString();
        EXPECT_EQ(answers.count("HTTP/1.1 "), c.answers);
    }
}

// A client with the key that sends request after request and reads none of the answers is cut off before they
// fill the memory; others are served as before.
TEST_F(Remote, AnswersAClientLeavesUnreadAreCapped)
{
    const std::unique_ptr<QTcpSocket> greedy = connectFrom();
    greedy->setReadBufferSize(1); // the client reads (almost) nothing
    const QByteArray requests = QByteArray("GET /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(50);
    const auto cutOff = [] {
        return std::any_of(logLines.begin(), logLines.end(),
                           [](const QString& l) { return l.contains(QStringLiteral("answers not read")); });
    };
    // Far more answers than the system's buffers and the cap hold together.
    for (int sent = 0; !cutOff() && sent < 20000; sent += 50) {
        greedy->write(requests);
        greedy->flush();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(cutOff());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 0; }, replyWaitMs));
    EXPECT_EQ(get(url(QStringLiteral("/"), key)).first, 200);
}

// A visitor whose first request line carries the key is never the one closed to make room, even before the server
// has read a byte of it; one without the key is.
TEST_F(Remote, AConnectionThatShowsTheKeyIsNeverClosedToMakeRoom)
{
    const QHostAddress crowded(QStringLiteral("127.0.0.2"));
    const struct
    {
        const char* name;
        QByteArray firstLine;
        bool kept;
    } cases[] = {
        {"with the key", "GET /?key=" + key + " HTTP/1.1\r\n", true},
        {"without the key", "GET / HTTP/1.1\r\n", false},
        {"with a wrong key", "GET /?key=" + QByteArray(key).replace('0', '1') + " HTTP/1.1\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        // The visitor first, from the address the flood comes from, its head not yet whole; then the flood, all of
        // it taken by the system before the server runs, so it meets the visitor's line still unread.
        const std::unique_ptr<QTcpSocket> visitor = connectFrom(crowded);
        visitor->write(c.firstLine);
        ASSERT_TRUE(visitor->waitForBytesWritten(replyWaitMs));
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < RemoteServer::maxWaitingPerAddress; ++i) {
            flood.push_back(connectFrom(crowded));
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return server.waitingCount() == RemoteServer::maxWaitingPerAddress; }, replyWaitMs));
        EXPECT_EQ(server.connectionCount(), RemoteServer::maxWaitingPerAddress + (c.kept ? 1 : 0));
        if (c.kept) {
            visitor->write("Host: 127.0.0.1\r\n\r\n");
            QByteArray answer;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    visitor->waitForReadyRead(10);
                    answer += visitor->readAll();
                    return answer.contains("</html>");
                },
                replyWaitMs));
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200"));
        } else {
            EXPECT_TRUE(closedByServer(*visitor));
        }
        for (const auto& socket : flood) {
            EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
        }
        clockMs += RemoteServer::requestDeadlineMs + 1;
        server.closeLateConnections();
    }
}

// A page holds the horn only while it keeps saying so, and stop-all silences it whoever holds it.
TEST_F(Remote, AHornHoldLastsWhileThePageRenewsIt)
{
    console.setHornDefaults();
    console.setHornEnabled(true);
    const std::unique_ptr<Page> a = open(key);
    const std::unique_ptr<Page> b = open(key);
    enum Step { ADown, AUp, ARenew, ASilent, BDown, BUp, ScreenDown, ScreenUp, StopAll };
    const struct
    {
        const char* name;
        std::vector<std::pair<Step, bool>> steps; // each step and whether the horn sounds after it
    } cases[] = {
        {"a page, then the screen; the page falls silent",
         {{ADown, true}, {ScreenDown, true}, {ASilent, true}, {ScreenUp, false}}},
        {"the screen, then a page; the screen lets go first",
         {{ScreenDown, true}, {ADown, true}, {ScreenUp, true}, {ARenew, true}, {ASilent, false}}},
        {"two pages; one falls silent, the other holds on",
         {{ADown, true}, {BDown, true}, {ASilent, true}, {BUp, false}}},
        {"two pages; the later lets go first", {{BDown, true}, {ADown, true}, {AUp, true}, {BUp, false}}},
        {"a silent page is not woken by a late renewal", {{ADown, true}, {ASilent, false}, {ARenew, false}}},
        {"stop-all while a page and the screen hold",
         {{ADown, true},
          {ScreenDown, true},
          {StopAll, false},
          {ARenew, false},
          {AUp, false},
          {ADown, true},
          {AUp, false},
          {ScreenUp, false}}},
    };
    const auto horn = [](bool down) {
        return down ? QStringLiteral(R"({"action":"horn","down":true})")
                    : QStringLiteral(R"({"action":"horn","down":false})");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool bDown = false;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto [step, sounds] = c.steps[i];
            switch (step) {
            case ADown:
                send(*a, horn(true));
                break;
            case AUp:
                send(*a, horn(false));
                break;
            case ARenew:
                send(*a, horn(true));
                break;
            case ASilent:
                // Time passes; only the other page keeps renewing.
                for (qint64 passed = 0; passed <= ConsoleLink::hornLeaseMs; passed += 100) {
                    clockMs += 100;
                    if (bDown) {
                        send(*b, horn(true));
                    }
                    link.checkHornHolds();
                }
                break;
            case BDown:
                send(*b, horn(true));
                bDown = true;
                break;
            case BUp:
                send(*b, horn(false));
                bDown = false;
                break;
            case ScreenDown:
                console.holdHorn(JingleConsole::screenHornHolder);
                break;
            case ScreenUp:
                console.releaseHorn(JingleConsole::screenHornHolder);
                break;
            case StopAll:
                send(*a, QStringLiteral(R"({"action":"stopall"})"));
                break;
            }
            EXPECT_EQ(console.hornSounding(), sounds);
        }
        send(*a, horn(false));
        send(*b, horn(false));
        console.releaseHorn(JingleConsole::screenHornHolder);
        ASSERT_FALSE(console.hornSounding());
    }
    // The page is told whether the horn sounds.
    send(*a, horn(true));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return a->states.back()[QStringLiteral("hornSounding")].toBool(); }, replyWaitMs));
}

TEST_F(Remote, ThePagesVolumeButtonReadsAsTheTouchScreensSwitch)
{
    const std::unique_ptr<Page> page = open(key);
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return page->states.back()[QStringLiteral("volumeText")].toString() == console.volumeSwitchText()
                    && page->states.back()[QStringLiteral("quiet")].toBool() == console.quiet();
            },
            replyWaitMs));
        send(*page,
             console.quiet() ? QStringLiteral(R"({"action":"volume","quiet":false})")
                             : QStringLiteral(R"({"action":"volume","quiet":true})"));
    }
}

// OSC as a show-control desk sends it: with liblo's own oscsend, and with liblo as a desk that listens for the
// state on a port of its own.
class Osc : public Remote
{
protected:
    Osc()
    {
        // A port that was free a moment ago; the receiver says so if it was taken since.
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        oscPort = probe.localPort();
        probe.close();
        QString error;
        EXPECT_TRUE(osc.listen(oscPort, &error)) << error.toStdString();
    }

    void oscsend(const QStringList& message)
    {
        QProcess process;
        process.start(QStringLiteral("oscsend"),
                      QStringList{QStringLiteral("127.0.0.1"), QString::number(oscPort)} + message);
        ASSERT_TRUE(process.waitForFinished(replyWaitMs));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    OscReceiver osc{link, key, log};
    quint16 oscPort = 0;
};

// A desk: sends from its own port, where it also receives what the program sends back.
struct Desk
{
    struct Message
    {
        QByteArray path;
        QVariant value;
    };

    lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    lo_address program;
    std::vector<Message> received;

    explicit Desk(quint16 oscPort)
        : program(lo_address_new("127.0.0.1", QByteArray::number(oscPort).constData()))
    {
        lo_server_add_method(
            server, nullptr, nullptr,
            [](const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* user) {
                // As the message lays it out: 4-byte aligned.
                const auto* at = reinterpret_cast<const char*>(argv[0]);
                QVariant value;
                if (argc == 1 && types[0] == LO_INT32) {
                    std::int32_t i = 0;
                    std::memcpy(&i, at, sizeof i);
                    value = int(i);
                } else if (argc == 1 && types[0] == LO_STRING) {
                    value = QString::fromUtf8(at);
                }
                static_cast<Desk*>(user)->received.push_back({QByteArray(path), value});
                return 0;
            },
            this);
    }
    ~Desk()
    {
        lo_address_free(program);
        lo_server_free(server);
    }

    void send(const char* path, const std::vector<QVariant>& arguments = {})
    {
        lo_message message = lo_message_new();
        for (const QVariant& a : arguments) {
            if (a.typeId() == QMetaType::Int) {
                lo_message_add_int32(message, a.toInt());
            } else {
                lo_message_add_string(message, a.toByteArray().constData());
            }
        }
        lo_send_message_from(program, server, path, message);
        lo_message_free(message);
    }

    // The last value received for `path`, once one came that `expected` accepts.
    bool waitFor(const QByteArray& path, const QVariant& expected)
    {
        return QTest::qWaitFor(
            [&] {
                while (lo_server_recv_noblock(server, 0) > 0) { }
                return std::any_of(received.begin(), received.end(),
                                   [&](const Message& m) { return m.path == path && m.value == expected; });
            },
            replyWaitMs);
    }
    int count(const QByteArray& path) const
    {
        return int(std::count_if(received.begin(), received.end(), [&](const Message& m) { return m.path == path; }));
    }
};

// OSC is heard wherever the page is, on IPv4 and IPv6 loopback alike, and answers go back the same way.
TEST_F(Osc, HeardOnIPv4AndIPv6)
{
    for (const QHostAddress& loopback :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        SCOPED_TRACE(loopback.toString().toStdString());
        QUdpSocket desk;
        if (!desk.bind(loopback, 0)) {
            ASSERT_EQ(loopback, QHostAddress(QHostAddress::LocalHostIPv6));
            GTEST_SKIP() << "no IPv6 loopback here";
        }
        console.stopAll();
        clockMs += JingleConsole::bounceGuardMs;
        desk.writeDatagram(oscDatagram("/klangor/slot/1/play", key), loopback, oscPort);
        EXPECT_TRUE(QTest::qWaitFor([&] { return console.isPlaying(1); }, replyWaitMs));
        desk.writeDatagram(oscDatagram("/klangor/connect", key), loopback, oscPort);
        desk.writeDatagram(oscDatagram("/klangor/state"), loopback, oscPort);
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.hasPendingDatagrams(); }, replyWaitMs));
        EXPECT_EQ(desk.receiveDatagram().data(), oscDatagram("/klangor/slot/1/state", "playing"));
    }
    EXPECT_FALSE(std::any_of(logLines.begin(), logLines.end(),
                             [](const QString& l) { return l.contains(QStringLiteral("refused")); }));
}

// What cannot be a message of the remote's (an address longer than any it knows, bytes that are no OSC message) is
// refused before it is read, logged in short and at the bounded rate, over the network as sent.
TEST_F(Osc, DatagramsThatAreNoMessageAreRefusedUnread)
{
    const struct
    {
        const char* name;
        QByteArray datagram;
        const char* said;
    } cases[] = {
        {"an address of 1,000 control characters", oscDatagram(("/" + QByteArray(1000, '\x01')).constData(), key),
         "unknown address"},
        {"an address of 60,000 bytes", oscDatagram(("/klangor/" + QByteArray(60000, 'x')).constData()),
         "unknown address"},
        {"a string that does not end", QByteArray("/klangor/connect\0\0\0\0,s\0\0abc", 27), "not an OSC message"},
        {"a bundle cut short", QByteArray("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x50/klangor", 28), "malformed bundle"},
    };
    QUdpSocket sender;
    constexpr int sent = 3 * RefusalLog::linesPerSecond;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clockMs += RefusalLog::windowMs;
        log.summarize();
        logLines.clear();
        for (int i = 0; i < sent; ++i) {
            sender.writeDatagram(c.datagram, QHostAddress::LocalHost, oscPort);
            ASSERT_TRUE(QTest::qWaitFor([&] { return int(logLines.size()) + log.heldBack() == i + 1; }, replyWaitMs));
        }
        EXPECT_EQ(logLines.size(), std::size_t(RefusalLog::linesPerSecond));
        for (const QString& line : logLines) {
            EXPECT_TRUE(line.contains(QString::fromLatin1(c.said))) << line.toStdString();
            EXPECT_LE(line.size(), RefusalLog::maxLineChars);
            EXPECT_FALSE(line.contains(QChar(0x01)));
        }
    }
    // A message in a bundle is read as one on its own.
    const QByteArray message = oscDatagram("/klangor/slot/1/play", key);
    QByteArray bundle("#bundle\0\0\0\0\0\0\0\0\1", 16);
    bundle += QByteArray("\0\0\0", 3) + char(message.size()) + message;
    sender.writeDatagram(bundle, QHostAddress::LocalHost, oscPort);
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.isPlaying(1); }, replyWaitMs));
}

TEST_F(Osc, TheKeyAsFirstArgumentPlaysStopsAndSwitches)
{
    const QString k = QString::fromLatin1(key);
    oscsend({QStringLiteral("/klangor/slot/1/play"), QStringLiteral("s"), k});
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.isPlaying(1); }, replyWaitMs));
    clockMs += JingleConsole::bounceGuardMs;
    oscsend({QStringLiteral("/klangor/slot/1/stop"), QStringLiteral("s"), k});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console.isPlaying(1); }, replyWaitMs));
    oscsend({QStringLiteral("/klangor/volume"), QStringLiteral("si"), k, QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.quiet(); }, replyWaitMs));

    oscsend({QStringLiteral("/klangor/slot/10/play"), QStringLiteral("s"), k});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logLines.empty(); }, replyWaitMs));
    EXPECT_TRUE(logLines.back().contains(QStringLiteral("/klangor/slot/10/play")));

    // Without the key, or with another, nothing happens.
    for (const QStringList& message :
         {QStringList{QStringLiteral("/klangor/slot/2/play")},
          QStringList{QStringLiteral("/klangor/slot/2/play"), QStringLiteral("s"), QString(k).replace(u'0', u'1')}}) {
        logLines.clear();
        oscsend(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !logLines.empty(); }, replyWaitMs));
        EXPECT_FALSE(console.isPlaying(2));
    }
    EXPECT_FALSE(logLines.back().contains(k));
}

TEST_F(Osc, ADeskConnectsOnceAndIsToldTheState)
{
    Desk desk(oscPort);
    Desk stranger(oscPort);
    // Not connected yet, or with a wrong key: refused.
    desk.send("/klangor/slot/1/play");
    desk.send("/klangor/connect", {QByteArray("0123456789abcdef0123456789abcdee")});
    desk.send("/klangor/slot/1/play");
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines.size() == 3; }, replyWaitMs));
    EXPECT_TRUE(logLines[0].contains(QStringLiteral("not connected")));
    EXPECT_TRUE(logLines[1].contains(QStringLiteral("wrong key")));
    EXPECT_FALSE(console.isPlaying(1));
    EXPECT_EQ(osc.admittedCount(), 0);

    desk.send("/klangor/connect", {key});
    desk.send("/klangor/slot/1/play");
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.isPlaying(1); }, replyWaitMs));
    EXPECT_EQ(osc.admittedCount(), 1);
    // The key admits a sender's address and port, no one else.
    logLines.clear();
    stranger.send("/klangor/slot/2/play");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logLines.empty(); }, replyWaitMs));
    EXPECT_FALSE(console.isPlaying(2));

    // The state, whole at first, then each change.
    desk.send("/klangor/state");
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/state", QStringLiteral("playing")));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/title", QStringLiteral("Eins.wav")));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/remaining", 5));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/time", QStringLiteral("00:05")));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/2/state", QStringLiteral("ready")));
    EXPECT_TRUE(desk.waitFor("/klangor/volume", 0));
    EXPECT_TRUE(desk.waitFor("/klangor/volume/text", QStringLiteral("Lautstärke 50 %")));
    EXPECT_TRUE(desk.waitFor("/klangor/horn", 0));
    EXPECT_TRUE(desk.waitFor("/klangor/horn/enabled", 0));
    desk.received.clear();
    play(1.0);
    console.countdownTick(1); // a second played
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/remaining", 4));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/time", QStringLiteral("00:04")));
    console.pressPlay(2);
    EXPECT_TRUE(desk.waitFor("/klangor/slot/2/state", QStringLiteral("playing")));
    console.toggleVolume();
    EXPECT_TRUE(desk.waitFor("/klangor/volume", 1));
    console.setHornEnabled(true);
    console.holdHorn(JingleConsole::screenHornHolder);
    EXPECT_TRUE(desk.waitFor("/klangor/horn", 1));
    desk.send("/klangor/stopall");
    EXPECT_TRUE(desk.waitFor("/klangor/horn", 0));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/state", QStringLiteral("ready")));
    EXPECT_EQ(desk.count("/klangor/slot/1/title"), 0) << "only what changed is sent again";
    EXPECT_EQ(stranger.count("/klangor/slot/1/state"), 0);

    // Gone: refused again, and told nothing more.
    desk.send("/klangor/disconnect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return osc.admittedCount() == 0; }, replyWaitMs));
    clockMs += JingleConsole::bounceGuardMs;
    desk.send("/klangor/slot/1/play");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logLines.back().contains(QStringLiteral("not connected")); }, replyWaitMs));
    EXPECT_FALSE(console.isPlaying(1));
}

// A desk is told the pages and the page shown, switches it with /klangor/page, and hears of the touch screen's
// switches; a sender without the key switches nothing.
TEST_F(Osc, ADeskSwitchesPagesAndIsToldThem)
{
    ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 2);
    Desk desk(oscPort);
    Desk stranger(oscPort);
    desk.send("/klangor/connect", {key});
    desk.send("/klangor/state");
    EXPECT_TRUE(desk.waitFor("/klangor/pages", 2));
    EXPECT_TRUE(desk.waitFor("/klangor/page", 1));
    EXPECT_TRUE(desk.waitFor("/klangor/page/1/name", QStringLiteral("Seite 1")));
    EXPECT_TRUE(desk.waitFor("/klangor/page/2/name", QStringLiteral("Pause")));
    EXPECT_TRUE(desk.waitFor("/klangor/page/1/playing", 0));

    desk.received.clear();
    desk.send("/klangor/page", {2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.shownPage() == 2; }, replyWaitMs));
    EXPECT_TRUE(desk.waitFor("/klangor/page", 2));
    EXPECT_TRUE(desk.waitFor("/klangor/slot/1/title", QString())); // page 2's slot 1 holds nothing

    desk.received.clear();
    console.showPage(1);
    console.pressPlay(1);
    EXPECT_TRUE(desk.waitFor("/klangor/page", 1));
    EXPECT_TRUE(desk.waitFor("/klangor/page/1/playing", 1));
    EXPECT_EQ(desk.count("/klangor/page/2/name"), 0) << "only what changed is sent again";

    logLines.clear();
    stranger.send("/klangor/page", {2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logLines.empty(); }, replyWaitMs));
    EXPECT_TRUE(logLines.back().contains(QStringLiteral("not connected")));
    desk.send("/klangor/page", {9});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines.size() == 2; }, replyWaitMs));
    EXPECT_EQ(console.shownPage(), 1);
}

TEST_F(Osc, AnAdmissionEndsAfterLongSilence)
{
    const QHostAddress desk(QStringLiteral("192.168.0.20"));
    osc.receive("/klangor/connect", "s", {key}, desk, 9000);
    osc.receive("/klangor/slot/1/play", "", {}, desk, 9000);
    EXPECT_TRUE(console.isPlaying(1));
    clockMs += OscReceiver::admissionMs + 1;
    osc.receive("/klangor/slot/1/stop", "", {}, desk, 9000);
    EXPECT_TRUE(console.isPlaying(1));
    EXPECT_EQ(osc.admittedCount(), 0);
}

TEST_F(Osc, SendersOutsideThePrivateRangesAreRefused)
{
    osc.receive("/klangor/slot/1/play", "s", {key}, QHostAddress(QStringLiteral("203.0.113.7")), 9000);
    EXPECT_FALSE(console.isPlaying(1));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_TRUE(logLines.front().contains(QStringLiteral("203.0.113.7")));
    osc.receive("/klangor/slot/1/play", "s", {key}, QHostAddress(QStringLiteral("192.168.0.20")), 9000);
    EXPECT_TRUE(console.isPlaying(1));
}

// A flood of refusals writes a few lines a second and a count of the rest; a crafted address forges no line and
// sends nothing to the terminal.
TEST_F(Osc, RefusalsAreLoggedAtABoundedRateAndEscaped)
{
    const QHostAddress sender(QStringLiteral("192.168.0.20"));
    for (int i = 0; i < 2000; ++i) {
        osc.receive("/klangor/slot/1/play", "", {}, sender, 9000);
    }
    EXPECT_EQ(logLines.size(), std::size_t(RefusalLog::linesPerSecond));
    clockMs += RefusalLog::windowMs;
    osc.receive("/klangor/x\nrefused nothing\x1b[2J", "", {}, sender, 9000);
    ASSERT_EQ(logLines.size(), std::size_t(RefusalLog::linesPerSecond) + 2);
    EXPECT_EQ(logLines[std::size_t(RefusalLog::linesPerSecond)],
              QStringLiteral("… %1 more refused in the last second").arg(2000 - RefusalLog::linesPerSecond));
    const QString crafted = logLines.back();
    EXPECT_TRUE(crafted.contains(QStringLiteral("/klangor/x\\x0arefused nothing\\x1b[2J"))) << crafted.toStdString();
    EXPECT_FALSE(crafted.contains(u'\n'));
    EXPECT_FALSE(crafted.contains(QChar(0x1b)));
}

} // namespace
