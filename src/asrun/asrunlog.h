// The as-run log: every play in the hall is one row of a CSV file per day (csv.h), written when the play ends and on
// the disk (fsync) before the next is taken, so a crash loses at most the jingle that was sounding, and not even that:
// each play's start is kept on the disk too, and the next start completes its row ("Programm beendet", with the time
// last known). The window's thread only hands a play over; the files are written on a thread of the log's own, in
// the order of the plays.
#pragma once

#include "asrun/play.h"
#include "asrun/tags.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QThreadPool>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <functional>
#include <unistd.h>

class AsRunLog : public QObject
{
    Q_OBJECT

public:
    // $XDG_DATA_HOME/klangor (~/.local/share/klangor).
    static QString defaultFolder();

    explicit AsRunLog(QString folder, QObject* parent = nullptr);
    // Waits for the rows handed over.
    ~AsRunLog() override;

    const QString& folder() const { return m_folder; }
    // The day file of `day` in the folder.
    QString dayFile(QDate day) const;

    // The clock the plays are timed by; tests set their own.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The system calls with which a row is written and put on the disk. Tests put in calls that fail as on a full
    // disk, which cannot be had without mounting one.
    struct WriteCalls
    {
        ssize_t (*write)(int fd, const void* data, std::size_t size);
        int (*fsync)(int fd);
    };
    void setWriteCalls(const WriteCalls& calls);
    // The machine's name in the rows (its host name unless set).
    void setHost(const QString& host) { m_host = host; }

    // At start, before the first play: the rows of the plays that were under way when the program last died, ended
    // at the time last known. A row that made it to the disk before the program died is not written twice.
    void completeInterrupted();

    // A file was loaded into a slot: its tags are read in the background.
    void fileLoaded(const QString& path);
    // A play in the hall starts on page `page`, slot `slot`: its start is kept on the disk. A slot that was still
    // playing ends first (as stopped).
    void playStarted(int page, int slot, const QString& path, int lengthSeconds, const QString& output);
    // The play of that slot ended, having played `playedSeconds` on the hall output where known (a stalled sound
    // server holds the jingle while the clock runs on): its row is written. A slot without a play changes nothing.
    void playEnded(int page, int slot, asrun::EndReason reason, std::optional<double> playedSeconds = {});
    // The play of that slot never sounded (its start failed): it leaves no row.
    void playCancelled(int page, int slot);
    // Every play under way ends, as the program ends.
    void endAll(asrun::EndReason reason);
    bool playing(int page, int slot) const { return m_open.contains({page, slot}); }

    // While plays are under way, the time last known is put on the disk every heartbeatMs (the timer's handler), so
    // a play cut short by a crash is completed with the time the program was last seen alive.
    static constexpr int heartbeatMs = 5000;
    void heartbeat();

    // For tests and the program's end: waits until everything handed over is on the disk.
    void waitForWrites();

    // The text of the report when rows cannot be written.
    static QString writeFailedText(const QString& file, const QString& reason);

Q_SIGNALS:
    // Rows cannot be written (a full disk, a folder that cannot be made): said once, until a row is written again.
    // The plays go on; the rows are kept and written with the next row that can be.
    void writeFailed(const QString& text);

private:
    // The plays under way and the time now, as kept on the disk; empty when none is.
    QByteArray openPlays() const;
    void keepOpenPlays();

    // What only the writer's thread touches (the pool has one thread and runs its jobs in order).
    struct Writer
    {
        QString folder;
        WriteCalls calls{::write, ::fsync};
        bool failing = false;
        std::deque<asrun::Play> unwritten; // rows a failed write left, oldest first
    };
    void write(asrun::Play play);
    bool appendRow(const asrun::Play& play, QString* reason);
    void writeOpenPlays(const QByteArray& json);
    void fail(const QString& file, const QString& reason);
    void complete();

    QString m_folder;
    QString m_host;
    Clock m_clock;
    QMap<QPair<int, int>, asrun::Play> m_open; // by page and slot
    QTimer m_heartbeat;
    Writer m_writer;
    asrun::TagCache m_tags;
    QThreadPool m_pool;
};
