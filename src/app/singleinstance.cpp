#include "app/singleinstance.h"

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_0;
// How often a start tries again while the instance that holds the lock does not listen yet.
constexpr int retryMs = 10;
constexpr char taken = '1';
// A message is a few paths: anything longer is no message of ours.
constexpr qint64 longestMessage = 64 * 1024;
// What a message carries, before its payload: the files to open (paths, maybe none), or an action (its kind, slot
// and page).
enum class MessageType : quint8 { Files, Action };

// Only what a start of this program sends: one of the command line's actions, on a slot or page there can be.
bool isCommandLineAction(const RemoteAction& action)
{
    using Kind = RemoteAction::Kind;
    switch (action.kind) {
    case Kind::Press:
    case Kind::Fade:
        return action.slot >= 1 && action.slot <= remoteSlotCount && action.page == 0;
    case Kind::Page:
        return action.page >= 1 && action.page <= remotePageCount && action.slot == 0;
    case Kind::FadeAll:
    case Kind::StopAll:
    case Kind::ToggleVolume:
        return action.slot == 0 && action.page == 0;
    default:
        return false;
    }
}

QByteArray message(MessageType type, const std::function<void(QDataStream&)>& payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << quint8(type);
    payload(out);
    return bytes;
}

} // namespace

QString SingleInstance::name()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qEnvironmentVariable("DISPLAY");
    }
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return QStringLiteral("klangor-%1-%2").arg(getuid()).arg(display);
}

SingleInstance::SingleInstance(const QString& folder, const QString& name)
    : m_socketPath(folder + u'/' + name + QStringLiteral(".socket"))
    , m_lock(folder + u'/' + name + QStringLiteral(".lock"))
{
    // Held as long as the program runs: only a lock whose process is gone is stale, never one that is merely old.
    m_lock.setStaleLockTime(0);
    // Only this user may connect.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (m_server.hasPendingConnections()) {
            takeConnection();
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    // tryLock removes a lock whose process no longer runs before it takes it.
    if (!m_lock.tryLock(0)) {
        return false;
    }
    // The lock is ours, so a socket file left there belongs to an instance that is gone.
    QLocalServer::removeServer(m_socketPath);
    // Without its socket the program still runs: a second start then only fails to reach it.
    m_server.listen(m_socketPath);
    return true;
}

void SingleInstance::release()
{
    m_server.close();
    m_lock.unlock();
}

bool SingleInstance::handOverAction(const RemoteAction& action, int timeoutMs) const
{
    return sendWhileHeld(message(MessageType::Action,
                                 [&action](QDataStream& out) {
                                     out << qint32(action.kind) << qint32(action.slot) << qint32(action.page);
                                 }),
                         timeoutMs);
}

SingleInstance::Start SingleInstance::claimOrHandOver(const QStringList& files, int timeoutMs)
{
    const QByteArray request = message(MessageType::Files, [&files](QDataStream& out) { out << files; });
    const QDeadlineTimer deadline(timeoutMs);
    // The first start takes the lock a moment before it listens: a start in that moment tries again, and one that
    // finds the lock let go in the meantime is the first itself.
    for (;;) {
        if (claim()) {
            return Start::First;
        }
        const Delivery delivery = send(request, deadline);
        if (delivery != Delivery::NotListening) {
            return delivery == Delivery::Taken ? Start::HandedOver : Start::NotAnswering;
        }
        if (deadline.hasExpired()) {
            return Start::NotAnswering;
        }
        QThread::msleep(retryMs);
    }
}

bool SingleInstance::sendWhileHeld(const QByteArray& message, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const Delivery delivery = send(message, deadline);
        if (delivery != Delivery::NotListening) {
            return delivery == Delivery::Taken;
        }
        if (deadline.hasExpired() || !heldByAnother()) {
            return false;
        }
        QThread::msleep(retryMs);
    }
}

bool SingleInstance::heldByAnother() const
{
    if (!QFile::exists(m_lock.fileName())) {
        return false;
    }
    qint64 pid = 0;
    // A lock file without its content yet is one being taken.
    return !m_lock.getLockInfo(&pid, nullptr, nullptr) || ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

SingleInstance::Delivery SingleInstance::send(const QByteArray& message, const QDeadlineTimer& deadline) const
{
    const auto remaining = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining())) {
        return Delivery::NotListening;
    }
    socket.write(message);
    // The running instance answers once its window has taken the message, which may be after its start-up.
    while (socket.bytesAvailable() == 0) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining())) {
            return Delivery::NotTaken;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == taken ? Delivery::Taken : Delivery::NotTaken;
}

void SingleInstance::takeConnection()
{
    QLocalSocket* socket = m_server.nextPendingConnection();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        QDataStream in(socket);
        in.setVersion(streamVersion);
        in.startTransaction();
        quint8 type = 0;
        QStringList files;
        qint32 kind = 0;
        qint32 slot = 0;
        qint32 page = 0;
        in >> type;
        if (type == quint8(MessageType::Action)) {
            in >> kind >> slot >> page;
        } else {
            in >> files;
        }
        if (!in.commitTransaction()) {
            if (socket->bytesAvailable() > longestMessage) {
                socket->abort();
            }
            return;
        }
        const RemoteAction action{.kind = RemoteAction::Kind(kind), .slot = int(slot), .page = int(page)};
        const bool isAction = type == quint8(MessageType::Action);
        if (type > quint8(MessageType::Action) || (isAction && !isCommandLineAction(action))) {
            socket->abort();
            return;
        }
        socket->putChar(taken);
        // The answer goes out now: the second start is waiting for it, whatever this program does next.
        socket->flush();
        socket->disconnectFromServer();
        if (isAction) {
            Q_EMIT actionRequested(action);
        } else {
            Q_EMIT startedAgain(files);
        }
    });
}
