#include "remote.h"

#include "accesskey.h"
#include "oscreceiver.h"
#include "remoteserver.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <sys/resource.h>

namespace {

// Where a tablet on the LAN can reach the machine; the loopback address only when there is no other.
QStringList lanAddresses()
{
    QStringList hosts;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            hosts << address.toString();
        }
    }
    if (hosts.isEmpty()) {
        hosts << QHostAddress(QHostAddress::LocalHost).toString();
    }
    return hosts;
}

} // namespace

Remote::~Remote() = default;

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

QString pageAddressLine(const QStringList& hosts, quint16 port, const QByteArray& key)
{
    QStringList pages;
    for (const QString& host : hosts) {
        pages << QStringLiteral("http://%1:%2/?key=%3").arg(host).arg(port).arg(QString::fromLatin1(key));
    }
    return QStringLiteral("Fernbedienung: ") + pages.join(u' ') + u'\n';
}

std::unique_ptr<Remote> Remote::start(JingleConsole& console, quint16 port, const QString& keyFile, bool osc,
                                      QString* out, QString* err)
{
    QByteArray key;
    if (keyFile.isEmpty()) {
        key = newAccessKey();
    } else if (const std::optional<QByteArray> kept = readAccessKey(keyFile, err, err)) {
        key = *kept;
    } else {
        return nullptr;
    }
    std::unique_ptr<Remote> remote(new Remote);
    remote->m_server = std::make_unique<RemoteServer>(console, key);
    QString reason;
    if (!remote->m_server->listen(QHostAddress::Any, port, &reason)) {
        *err = QStringLiteral("Fernbedienung: TCP-Port %1 kann nicht geöffnet werden: %2").arg(port).arg(reason);
        return nullptr;
    }
    if (osc) {
        remote->m_osc = std::make_unique<OscReceiver>(console, key);
        if (!remote->m_osc->listen(port + 1, err)) {
            return nullptr;
        }
    }
    *out = pageAddressLine(lanAddresses(), port, key);
    return remote;
}
