// What the remote logs of what a sender chose: printable, so no line can be forged and no terminal driven; short,
// however long what was sent; and at a bounded rate, whoever writes it.
#include "remote/remoteaction.h"
#include "remote/remotelog.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

namespace {

// The limiter's lines, as written to the log.
std::vector<QString> written;
void collect(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "klangor.remote") {
        written.push_back(message);
    }
}

TEST(RemoteLog, ControlCharactersAreEscaped)
{
    const struct
    {
        QByteArray text;
        const char* logged;
    } cases[] = {
        {"/klangor/slot/1/play", "/klangor/slot/1/play"},
        {"/x\nrefused nothing", "/x\\x0arefused nothing"},
        {"/x\r\x1b[2J\x07", "/x\\x0d\\x1b[2J\\x07"},
        {"back\\slash", "back\\\\slash"},
        {"\x7f", "\\x7f"},
        {"Grüße", "Grüße"},
        {"\xc2\x9b"
         "2J",
         "\\x9b2J"}, // the one-character CSI of C1
        {"\xff\xfe/x", "\\xff\\xfe/x"}, // not UTF-8: byte by byte
        {QByteArray("a\0b", 3), "a\\x00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(escapedForLog(QByteArrayView(c.text)), QString::fromUtf8(c.logged));
    }
}

// Of a long text only a short beginning is escaped, so a flood of long addresses costs no more than one of short
// ones; a character is never cut in two.
TEST(RemoteLog, OfALongTextOnlyTheBeginningIsEscaped)
{
    const qsizetype n = escapedPrefixBytes;
    const struct
    {
        const char* name;
        QByteArray text;
        QString logged;
    } cases[] = {
        {"just short enough", QByteArray(n, 'a'), QString(n, u'a')},
        {"control characters", QByteArray(60000, '\x01'),
         QStringLiteral("\\x01").repeated(n) + QStringLiteral("… (60000 in all)")},
        {"a two-byte character across the cut", QByteArray(n - 1, 'a') + "\xc3\xbc" + QByteArray(10, 'b'),
         QString(n - 1, u'a') + QStringLiteral("… (%1 in all)").arg(n + 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapedForLog(QByteArrayView(c.text)), c.logged);
    }
    EXPECT_EQ(escapedForLog(QStringView(QString(240068, u'\x1b'))),
              QStringLiteral("\\x1b").repeated(n) + QStringLiteral("… (240068 in all)"));
}

TEST(RemoteLog, QtsOwnNetworkMessagesAreKnown)
{
    const struct
    {
        const char* category;
        const char* message;
        bool network;
    } cases[] = {
        {"qt.httpserver", "WebSocket received but no slots connected to QWebSocketServer::newConnection", true},
        {"qt.httpserver.request", "anything", true},
        {"qt.network.ssl", "anything", true},
        {"qt.websockets", "anything", true},
        {"default", "QIODevice::read (QTcpSocket): device not open", true},
        {"default", "QAbstractSocket::waitForBytesWritten() is not allowed in UnconnectedState", true},
        {"default", "QFile::open: No file name specified", false},
        {"qt.qpa.xcb", "QIODevice::read", false},
        {"klangor.remote", "refused a request", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(isNetworkMessage(c.category, QString::fromLatin1(c.message)), c.network);
    }
}

// Every source of lines on a sender's behalf, Qt's own messages among them, writes through the one limiter: ten a
// second, each of a few hundred characters at most, printable, and a count of the rest.
TEST(RemoteLog, EveryLineGoesThroughTheLimiter)
{
    qint64 clockMs = 0;
    written.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        RefusalLog log([&clockMs] { return clockMs; });
        const NetworkMessagesLimited limited(log);
        const QLoggingCategory httpServer("qt.httpserver");
        const struct
        {
            const char* name;
            std::function<void()> write;
        } sources[]
            = {
                {"Qt's HTTP server",
                 [&] {
                     qCWarning(httpServer)
                         << "WebSocket received but no slots connected to QWebSocketServer::newConnection";
                 }},
                {"a socket read after its close", [] { qWarning("QIODevice::read (QTcpSocket): device not open"); }},
                {"a long Qt message", [] { qWarning().noquote() << "QIODevice::write: " + QString(240068, u'\x1b'); }},
                {"a long refusal", [&] { log.refuse(QStringLiteral("refused ") + QString(240068, u'x')); }},
            };
        constexpr int sent = 20 * RefusalLog::linesPerSecond;
        for (const auto& source : sources) {
            SCOPED_TRACE(source.name);
            clockMs += RefusalLog::windowMs;
            log.summarize();
            written.clear();
            for (int i = 0; i < sent; ++i) {
                source.write();
            }
            EXPECT_EQ(written.size(), std::size_t(RefusalLog::linesPerSecond));
            EXPECT_EQ(log.heldBack(), sent - RefusalLog::linesPerSecond);
            for (const QString& line : written) {
                EXPECT_LE(line.size(), RefusalLog::maxLineChars);
                EXPECT_FALSE(line.contains(QChar(0x1b)));
            }
            log.summarize();
            EXPECT_EQ(written.back(),
                      QStringLiteral("… %1 more refused in the last second").arg(sent - RefusalLog::linesPerSecond));
        }
        // Other messages go where they went before, all of them.
        written.clear();
        for (int i = 0; i < 2 * RefusalLog::linesPerSecond; ++i) {
            qCWarning(lcRemote) << "OSC sender connected";
        }
        EXPECT_EQ(written.size(), std::size_t(2 * RefusalLog::linesPerSecond));
    }
    qInstallMessageHandler(previous);
}

} // namespace
