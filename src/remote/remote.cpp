/*
 * Sets up and takes down the remote's network side. The log is moved to a thread of its own and
 * serves as the address for onNetworkThread(), through which the servers are created, started and
 * deleted there, while the link stays on the thread that built it. start() hands the object over
 * only if everything asked for is listening.
 */
#include "remote/remote.h"

#include "remote/accesskey.h"
#include "remote/consolelink.h"
#include "remote/oscreceiver.h"
#include "remote/remotelog.h"
#include "remote/remoteserver.h"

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

Remote::Remote(JingleConsole& console)
    : m_log(std::make_unique<RefusalLog>([&console] { return console.now(); }))
    , m_link(std::make_unique<ConsoleLink>(console, *m_log))
    , m_messages(std::make_unique<NetworkMessagesLimited>(*m_log))
{
    m_thread.setObjectName(QStringLiteral("remote"));
    // Moved before the thread starts and from the thread that made it, as Qt lets an object only
    // be pushed away by its own thread.
    m_log->moveToThread(&m_thread);
    m_thread.start();
}

Remote::~Remote()
{
    // Goes first, while the log it was given still exists. The servers follow on their own thread,
    // and the link is destroyed last, after that thread has ended and can no longer use it.
    m_messages.reset();
    onNetworkThread([this] {
        delete m_osc;
        delete m_server;
        // Not while it runs this: it goes as its thread ends.
        m_log.release()->deleteLater();
    });
    m_thread.quit();
    m_thread.wait();
}

void Remote::onNetworkThread(const std::function<void()>& work)
{
    // Blocks until the work is done, so lambdas may capture locals by reference. Calling it from
    // the network thread itself would deadlock.
    QMetaObject::invokeMethod(m_log.get(), work, Qt::BlockingQueuedConnection);
}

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
    std::unique_ptr<Remote> remote(new Remote(console));
    bool listening = false;
    // The servers are created inside the work so that they and their sockets belong to the network
    // thread.
    remote->onNetworkThread([&] {
        remote->m_server = new RemoteServer(*remote->m_link, key, *remote->m_log);
        QString reason;
        if (!remote->m_server->listen(QHostAddress::Any, port, &reason)) {
            *err = QStringLiteral("Fernbedienung: TCP-Port %1 kann nicht geöffnet werden: %2").arg(port).arg(reason);
            return;
        }
        if (osc) {
            remote->m_osc = new OscReceiver(*remote->m_link, key, *remote->m_log);
            if (!remote->m_osc->listen(port + 1, err)) {
                return;
            }
        }
        listening = true;
    });
    // Dropping the unique_ptr runs the destructor, which also deletes a page server already
    // listening when OSC failed.
    if (!listening) {
        return nullptr;
    }
    *out = pageAddressLine(lanAddresses(), port, key);
    return remote;
}
