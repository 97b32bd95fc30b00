// One Klangor per user and display: two consoles on one screen would both play, and the operator could not tell
// which one a press reaches. The first start holds a lock and listens on a local socket; a second start hands its
// files (a playlist, a show, several playlists, or nothing) to it over that socket and ends; so does a start that only
// carries an action for it (klangor --press 3).
#pragma once

#include "remote/remoteaction.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The name of this user's instance on this display: the user's id and the display (WAYLAND_DISPLAY, else
    // DISPLAY) in a form fit for a file name.
    static QString name();
    // The lock and the socket live in `folder` as name().lock and name().socket: the user's runtime folder.
    explicit SingleInstance(const QString& folder, const QString& name = SingleInstance::name());
    ~SingleInstance() override;

    // Takes the lock and listens: true for the first start, false where another instance holds the lock. A lock
    // left behind by a program that ended without letting it go (a crash) is taken over, as is its socket.
    bool claim();
    // At the program's end, before anything that may take time: a start from now on is a first start again.
    void release();
    // A start with an action: hands it to the running instance, which runs it on its console. False when no
    // instance took it within `timeoutMs` (at once where none holds the lock); none is started for it.
    bool handOverAction(const RemoteAction& action, int timeoutMs) const;

    enum class Start { First, HandedOver, NotAnswering };
    // A start of the program: claims the instance (First), or hands `files` (absolute paths, maybe none) over to the
    // one that holds it and waits for it to take them (HandedOver). Two starts at the same moment (a double-click in a
    // file manager) find each other: the one that lost the lock tries again until the other listens, and one that finds
    // the lock let go (the other ended) claims it. NotAnswering when neither worked within `timeoutMs`.
    Start claimOrHandOver(const QStringList& files, int timeoutMs);

Q_SIGNALS:
    // Another start was made on this display: the window should come to the front and open `files` (maybe none).
    void startedAgain(const QStringList& files);
    // Another start asked for an action on the console.
    void actionRequested(const RemoteAction& action);

private:
    void takeConnection();
    // What one try to hand a message over came to: taken, or refused or not answered before the deadline by the
    // instance that listens, or nobody listening (yet).
    enum class Delivery { Taken, NotTaken, NotListening };
    Delivery send(const QByteArray& message, const QDeadlineTimer& deadline) const;
    // Tries while another process holds the lock, until `timeoutMs` has passed.
    bool sendWhileHeld(const QByteArray& message, int timeoutMs) const;
    // Whether a process that runs holds the lock (or is writing it): a start in progress, or a running instance.
    bool heldByAnother() const;

    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer m_server;
};
