// The as-run log: every play in the hall is one row of a CSV file per day (csv.h), written when the play ends and on
// the disk (fsync) before the next is taken. Nothing is lost on the way: the plays under way and the rows not yet in
// their day file are kept in a journal in the state folder (on the disk with every change, and every few seconds with
// the time last known while anything plays), so the next start writes what a crash, a full disk, a folder that cannot
// be written or a medium that hangs left unwritten ("Programm beendet", with the time last known, for a play that was
// under way). The window's thread only hands a play over; the journal is written on a thread of its own, and the
// rows by a process of their own (appender.h), so that a medium that does not answer holds neither the program nor
// its end.
#pragma once

#include "asrun/play.h"
#include "asrun/tags.h"
#include "playlist/textfile.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <memory>

class AsRunLog : public QObject
{
    Q_OBJECT

public:
    // $XDG_DATA_HOME/klangor (~/.local/share/klangor).
    static QString defaultFolder();
    // The journal's name in the state folder.
    static const QString journalName;

    // The day files go into `folder`, the journal is the file `journal`.
    AsRunLog(QString folder, QString journal, QObject* parent = nullptr);
    // Waits for the journal; a row still being written is left to its process (see finish).
    ~AsRunLog() override;

    const QString& folder() const { return m_folder; }
    // The day file of `day` in the folder.
    QString dayFile(QDate day) const;

    // The clock the plays are timed by; tests set their own.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The system calls with which the rows and the journal are written and put on the disk. Tests put in calls that
    // fail as on a full disk, which cannot be had without mounting one.
    using WriteCalls = textfile::SaveCalls;
    void setWriteCalls(const WriteCalls& calls) { m_calls = calls; }
    // The machine's name in the rows (its host name unless set).
    void setHost(const QString& host) { m_host = host; }

    // At start, before the first play: the rows the last run left in the journal are written, and those of the plays
    // that were under way when it died, ended at the time last known. A row that made it to its day file before is
    // not written twice.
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
    // The rows ended but not yet in their day file.
    int unwrittenRows() const { return int(m_unwritten.size()); }

    // While plays are under way, the time last known is put on the disk every heartbeatMs (the timer's handler), so
    // a play cut short by a crash is completed with the time the program was last seen alive.
    static constexpr int heartbeatMs = 5000;
    void heartbeat();
    // Rows that could not be written are tried again every retryMs (the timer's handler), so a folder that can be
    // written again gets them without waiting for the next play to end.
    static constexpr int retryMs = 10000;
    void retry();

    // For tests: waits until the journal is on the disk and the rows handed over are written or have failed.
    void waitForWrites();
    // At the program's end, after endAll: waits at most `limitMs` for the rows to reach their day files, then puts
    // the journal on the disk with those that did not (the next start writes them) and writes nothing more. A medium
    // that does not answer holds only the process writing its row. Returns the rows left in the journal.
    int finish(int limitMs);

    // The texts for the operator: rows that cannot be written into `folder` and why; rows still waiting for it.
    static QString writeFailedText(const QString& folder, const QString& reason);
    static QString waitingText(int rows, const QString& folder);

Q_SIGNALS:
    // Rows cannot be written, or the journal cannot: said once, until a row is written again. The plays go on; the
    // rows are kept and written as soon as they can be.
    void writeFailed(const QString& text);
    // The number of rows ended but not yet in their day file changed.
    void unwrittenChanged(int rows);

private:
    // A row waiting for its day file. `mayBeThere`: it comes from an earlier run's journal and may have reached its
    // day file just before that run ended.
    struct Unwritten
    {
        quint64 id = 0;
        asrun::Play play;
        bool mayBeThere = false;
    };
    // What the writing of rows under way has done so far, shared with the thread that waits for its process.
    struct Progress
    {
        QMutex mutex;
        QWaitCondition changed;
        qsizetype written = 0; // the first rows of the run, in order
        int error = 0;
        bool done = false;
    };

    void addUnwritten(asrun::Play play, bool mayBeThere);
    // The plays under way, the rows not yet written and the time now, as the journal keeps them; empty when there
    // is nothing to keep.
    QByteArray journal() const;
    void keepJournal();
    void journalWritten(bool ok, const QString& reason);
    void startWriting();
    void applyProgress();
    void failed(const QString& folder, const QString& reason);

    QString m_folder;
    QString m_journal;
    QString m_host;
    Clock m_clock;
    WriteCalls m_calls{::write, ::fsync};
    QMap<QPair<int, int>, asrun::Play> m_open; // by page and slot
    std::deque<Unwritten> m_unwritten; // oldest first
    quint64 m_nextId = 1;
    std::vector<quint64> m_writing; // the rows of the run under way, in order
    std::shared_ptr<Progress> m_progress; // of the run under way, if any
    qsizetype m_applied = 0; // rows of the run under way already taken off m_unwritten
    bool m_failing = false;
    bool m_finished = false;
    QTimer m_heartbeat;
    QTimer m_retry;
    asrun::TagCache m_tags;
    int m_cancel; // an eventfd: readable once the run under way is to be left to its process
    QThreadPool m_journalWriter; // one thread, the journal's writes in order
    QThreadPool m_rowWriter; // one thread, the runs of rows in order
};
