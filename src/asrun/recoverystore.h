// The assignment kept for a start after a crash: every page's name and its nine slots' files, and the page shown, in
// $XDG_STATE_HOME/klangor/ (~/.local/state/klangor/), written atomically (a new file renamed over the old, only once
// it is wholly on the disk) on every change, on a thread of the store's own. While the program runs the file says so;
// a normal end says it ended. A start that finds it still running knows the last run did not end normally (a crash, a
// kill, the power cord) and brings its assignment back.
#pragma once

#include "playlist/textfile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <optional>

namespace recovery {

inline constexpr int slotsPerPage = 9;
// What is read back at most: the file the program writes stays below it (its names and paths are cut), so a larger
// one is no file of the program's.
inline constexpr qint64 maxFileSize = 4 * 1024 * 1024;
// A page's name and a path are cut to these lengths (in UTF-16 units) as they are kept and read back: a longer name
// shows no more on the page's button, and a longer path cannot be opened.
inline constexpr qsizetype maxNameLength = 256;
inline constexpr qsizetype maxPathLength = 4096;

struct Page
{
    QString name;
    QStringList paths; // slotsPerPage of them, empty for a slot without a file
    QString playlist; // the playlist file the page's lines were last read from or saved to; empty for none

    bool operator==(const Page&) const = default;
};

struct Assignment
{
    QList<Page> pages;
    int shownPage = 0; // index into pages

    bool operator==(const Assignment&) const = default;
};

} // namespace recovery

class RecoveryStore : public QObject
{
    Q_OBJECT

public:
    // $XDG_STATE_HOME/klangor/belegung.json.
    static QString defaultPath();

    explicit RecoveryStore(QString path, QObject* parent = nullptr);
    // Waits for the writes handed over.
    ~RecoveryStore() override;

    const QString& path() const { return m_path; }

    // At start, once, before the first save: the assignment the last run left, when it did not end normally;
    // nothing after a normal end or a first start. A file the program did not write whole (garbage, cut short,
    // empty, too large, a folder or a pipe in its place) brings nothing back: it is laid aside beside it under a name
    // of its own, which no later one takes, and `report` (German, for the operator) says where. One that cannot be
    // laid aside is never overwritten either: this run keeps nothing, and `report` says so. Names and paths longer
    // than the program keeps are cut; pages beyond the console's are dropped.
    std::optional<recovery::Assignment> lastUncleanAssignment(QString* report = nullptr);

    // The system calls with which the file is written and put on the disk. Tests put in calls that fail as on a
    // full disk, which cannot be had without mounting one.
    void setSaveCalls(const textfile::SaveCalls& calls);

    // The assignment now: kept on the disk (unless it is the one kept last), marked as the running program's.
    void save(const recovery::Assignment& assignment);
    // The program ends normally: the next start starts afresh. Waits until that is on the disk.
    void endNormally();

    // For tests: waits until everything handed over is on the disk.
    void waitForWrites();

    // The texts of keepingFailed and keepingResumed.
    static QString keepingFailedText(const QString& file, const QString& reason);
    static QString keepingResumedText();

Q_SIGNALS:
    // The assignment cannot be kept (a full disk, a folder that cannot be written): after a crash it would not come
    // back. Said once, until it is kept again; the file on the disk stays as it was.
    void keepingFailed(const QString& text);
    // It is kept again after keepingFailed.
    void keepingResumed(const QString& text);

private:
    void write(const recovery::Assignment& assignment, bool running);

    QString m_path;
    std::optional<recovery::Assignment> m_saved;
    // A damaged file that could not be laid aside: it is left as it is, and nothing is kept.
    bool m_off = false;
    // What only the writer's thread touches (the pool has one thread and runs its jobs in order).
    struct Writer
    {
        textfile::SaveCalls calls{::write, ::fsync};
        bool failing = false;
    };
    Writer m_writer;
    QThreadPool m_pool;
};
