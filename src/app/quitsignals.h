// The desktop ends a session (a logout, a shutdown, also the one "PC herunterfahren" asks for) by sending its
// programs SIGTERM; a terminal sends SIGINT (Ctrl+C) or SIGHUP (closed). Each is a normal end of Klangor, as
// "Klangor beenden" is without its question: the signal only writes a byte into a pipe, and the window's thread
// takes it from there into the program's one way to end.
#pragma once

#include <QObject>
#include <QSocketNotifier>

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Catches SIGTERM, SIGINT and SIGHUP from now on; one object per program.
    explicit QuitSignals(QObject* parent = nullptr);
    // The signals have their default effect again.
    ~QuitSignals() override;

Q_SIGNALS:
    // One of them came; `signal` is its number.
    void received(int signal);

private:
    void take();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};
