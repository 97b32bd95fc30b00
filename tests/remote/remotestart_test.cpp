// The remote as --remote starts it: a key file that cannot be used keeps it off and says why, one that others may
// read or change is used with a warning, and --no-osc leaves the OSC port alone. What the network sends is handled
// on the remote's own thread.
#include "console/consolefixture.h"
#include "remote/oscdatagram.h"
#include "remote/remote.h"
#include "remote/remotelog.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <unistd.h>

namespace {

constexpr int replyWaitMs = 10000;

// The remote's log lines, from whichever thread writes them; every line still goes where it went before.
QMutex logMutex;
std::vector<QString> logLines;
QtMessageHandler previousHandler = nullptr;
void collectLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "klangor.remote") {
        const QMutexLocker lock(&logMutex);
        logLines.push_back(message);
    }
    previousHandler(type, context, message);
}

// Counts the events the window's thread is given.
class EventCount : public QObject
{
public:
    int events = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++events;
        return false;
    }
};

// A desk that asks for the state, again until it is answered: a flood may have overrun the receiver's buffer.
bool askForState(QUdpSocket& desk, const QByteArray& key, quint16 oscPort)
{
    constexpr int attempts = 50;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        desk.writeDatagram(oscDatagram("/klangor/connect", key), QHostAddress::LocalHost, oscPort);
        desk.writeDatagram(oscDatagram("/klangor/state"), QHostAddress::LocalHost, oscPort);
        if (desk.waitForReadyRead(replyWaitMs / attempts)) {
            return true;
        }
    }
    return false;
}

class RemoteStart : public ConsoleFixture
{
protected:
    // A TCP port, and the UDP port after it, that were free a moment ago.
    static quint16 freePorts()
    {
        for (;;) {
            QTcpServer tcp;
            tcp.listen(QHostAddress::Any, 0);
            QUdpSocket udp;
            if (tcp.serverPort() < 65535 && udp.bind(QHostAddress::Any, tcp.serverPort() + 1)) {
                return tcp.serverPort();
            }
        }
    }

    QString keyFile(const QByteArray& content, QFile::Permissions permissions)
    {
        const QString path = dir.filePath(QStringLiteral("remote.key"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(RemoteStart, TheKeyFileDecidesAndWarns)
{
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const struct
    {
        const char* name;
        QByteArray content;
        QFile::Permissions permissions;
        bool starts;
        const char* said; // part of what the operator is told; empty: nothing
    } cases[] = {
        {"a good key", "0123456789abcdef0123456789abcdef", ownerOnly, true, ""},
        {"readable by others", "0123456789abcdef0123456789abcdef", ownerOnly | QFile::ReadOther, true,
         "lesbar (chmod 600"},
        {"writable by others (602)", "0123456789abcdef0123456789abcdef", ownerOnly | QFile::WriteOther, true,
         "änderbar (chmod 600"},
        {"writable by the group", "0123456789abcdef0123456789abcdef", ownerOnly | QFile::WriteGroup, true,
         "änderbar (chmod 600"},
        {"too short", "0123456789abcdef", ownerOnly, false, "mindestens 32 Zeichen"},
        {"one character over and over", QByteArray(40, 'a'), ownerOnly, false, "zu leicht zu erraten"},
        {"unreadable", "0123456789abcdef0123456789abcdef", {}, false, "kann nicht gelesen werden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.permissions == QFile::Permissions() && ::geteuid() == 0) {
            continue; // root reads any file
        }
        QString out;
        QString err;
        const std::unique_ptr<Remote> remote
            = Remote::start(console, freePorts(), keyFile(c.content, c.permissions), true, &out, &err);
        EXPECT_EQ(remote != nullptr, c.starts);
        EXPECT_EQ(out.startsWith(QStringLiteral("Fernbedienung: http://")), c.starts);
        EXPECT_TRUE(QByteArray(c.said).isEmpty() ? err.isEmpty() : err.contains(QString::fromUtf8(c.said)))
            << err.toStdString();
    }
}

TEST_F(RemoteStart, WithoutOscTheUdpPortStaysFree)
{
    for (const bool osc : {true, false}) {
        SCOPED_TRACE(osc);
        const quint16 port = freePorts();
        QString out;
        QString err;
        const std::unique_ptr<Remote> remote = Remote::start(console, port, QString(), osc, &out, &err);
        ASSERT_TRUE(remote) << err.toStdString();
        QUdpSocket udp;
        EXPECT_EQ(udp.bind(QHostAddress::Any, port + 1), !osc);
    }
}

// A flood of datagrams no one may send is the remote's own thread's work: while the window's thread does nothing at
// all, the whole flood is refused, in ten lines, and a desk with the key that sends after it is answered. The desk's
// press waits for the window's thread as one queued call and sounds at its next turn, among a handful of events.
TEST_F(RemoteStart, AFloodIsTakenOffTheWindowsThread)
{
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    console.slot_laden(1, writeWav(QStringLiteral("Eins.wav"), 5.0));
    logLines.clear();
    previousHandler = qInstallMessageHandler(collectLog);
    {
        const quint16 oscPort = freePorts() + 1;
        QString out;
        QString err;
        const std::unique_ptr<Remote> remote
            = Remote::start(console, oscPort - 1, keyFile(key, QFile::ReadOwner | QFile::WriteOwner), true, &out, &err);
        ASSERT_TRUE(remote) << err.toStdString();

        // From here on the window's thread runs no event loop until the press.
        const QByteArray controls = oscDatagram(("/" + QByteArray(1000, '\x01')).constData());
        const QByteArray long60k = oscDatagram(("/" + QByteArray(60000, '\x02')).constData());
        QUdpSocket flood;
        constexpr int floodCount = 2000;
        for (int i = 0; i < floodCount; ++i) {
            flood.writeDatagram(i % 20 == 0 ? long60k : controls, QHostAddress::LocalHost, oscPort);
        }
        QUdpSocket desk;
        ASSERT_TRUE(desk.bind(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(askForState(desk, key, oscPort));
        // The press; a second desk's question behind it is answered once the press has been passed on.
        desk.writeDatagram(oscDatagram("/klangor/slot/1/play"), QHostAddress::LocalHost, oscPort);
        QUdpSocket behind;
        ASSERT_TRUE(behind.bind(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(askForState(behind, key, oscPort));
        EXPECT_FALSE(console.isPlaying(1));

        EventCount count;
        QCoreApplication::instance()->installEventFilter(&count);
        QCoreApplication::processEvents();
        QCoreApplication::instance()->removeEventFilter(&count);
        EXPECT_TRUE(console.isPlaying(1));
        EXPECT_LT(count.events, floodCount / 20) << "far fewer than the datagrams";
    }
    qInstallMessageHandler(previousHandler);
    // The console's clock stood still: all of it in one second of the log.
    const auto refused = std::count_if(logLines.begin(), logLines.end(),
                                       [](const QString& l) { return l.startsWith(QStringLiteral("refused OSC")); });
    EXPECT_EQ(refused, RefusalLog::linesPerSecond);
    for (const QString& line : logLines) {
        EXPECT_LE(line.size(), RefusalLog::maxLineChars);
    }
}

} // namespace
