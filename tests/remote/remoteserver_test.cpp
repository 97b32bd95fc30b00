// The remote in-process on the loopback address: the page and its WebSockets driven by Qt's own HTTP and
// WebSocket clients, OSC by liblo's oscsend, all acting on a console model on the real engine. Network replies are
// awaited with a bounded wait on their arrival; the console's clock stays in the test's hand.
#include "consolefixture.h"
#include "oscreceiver.h"
#include "remoteserver.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <memory>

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
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    std::vector<QJsonObject> states;
    bool ended = false; // the connection was refused or has closed

    Page()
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
    std::unique_ptr<Page> open(const QByteArray& withKey)
    {
        auto page = std::make_unique<Page>();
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

    RemoteServer server{console, key};
    quint16 port = 0;
    QNetworkAccessManager network;
};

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

// OSC as a show-control desk sends it, with liblo's own oscsend.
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

    OscReceiver osc{console};
    quint16 oscPort = 0;
};

TEST_F(Osc, PlaysStopsAndSwitches)
{
    oscsend({QStringLiteral("/klangor/slot/1/play")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.isPlaying(1); }, replyWaitMs));
    clockMs += JingleConsole::bounceGuardMs;
    oscsend({QStringLiteral("/klangor/slot/1/stop")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console.isPlaying(1); }, replyWaitMs));
    oscsend({QStringLiteral("/klangor/volume"), QStringLiteral("i"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.quiet(); }, replyWaitMs));

    oscsend({QStringLiteral("/klangor/slot/10/play")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logLines.empty(); }, replyWaitMs));
    EXPECT_TRUE(logLines.back().contains(QStringLiteral("/klangor/slot/10/play")));
}

TEST_F(Osc, SendersOutsideThePrivateRangesAreRefused)
{
    osc.receive("/klangor/slot/1/play", "", std::nullopt, QHostAddress(QStringLiteral("203.0.113.7")));
    EXPECT_FALSE(console.isPlaying(1));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_TRUE(logLines.front().contains(QStringLiteral("203.0.113.7")));
    osc.receive("/klangor/slot/1/play", "", std::nullopt, QHostAddress(QStringLiteral("192.168.0.20")));
    EXPECT_TRUE(console.isPlaying(1));
}

} // namespace
