// The remote as --remote starts it: a key file that cannot be used keeps it off and says why, one that others may
// read or change is used with a warning, and --no-osc leaves the OSC port alone.
#include "consolefixture.h"
#include "remote.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <unistd.h>

namespace {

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

} // namespace
