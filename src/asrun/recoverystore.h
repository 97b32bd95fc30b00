// The assignment kept for a start after a crash: every page's name and its nine slots' files, and the page shown, in
// $XDG_STATE_HOME/klangor/ (~/.local/state/klangor/), written atomically (a new file renamed over the old, after it is
// on the disk) on every change, on a thread of the store's own. While the program runs the file says so; a normal end
// says it ended. A start that finds it still running knows the last run did not end normally (a crash, a kill, the
// power cord) and brings its assignment back.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <optional>

namespace recovery {

inline constexpr int slotsPerPage = 9;

struct Page
{
    QString name;
    QStringList paths; // slotsPerPage of them, empty for a slot without a file

    bool operator==(const Page&) const = default;
};

struct Assignment
{
    QList<Page> pages;
    int shownPage = 0; // index into pages

    bool operator==(const Assignment&) const = default;
};

} // namespace recovery

class RecoveryStore
{
public:
    // $XDG_STATE_HOME/klangor/belegung.json.
    static QString defaultPath();

    explicit RecoveryStore(QString path);
    // Waits for the writes handed over.
    ~RecoveryStore();

    const QString& path() const { return m_path; }

    // At start, once: the assignment the last run left, when it did not end normally; nothing after a normal end, a
    // first start or a file that cannot be read.
    std::optional<recovery::Assignment> lastUncleanAssignment() const;

    // The assignment now: kept on the disk (unless it is the one kept last), marked as the running program's.
    void save(const recovery::Assignment& assignment);
    // The program ends normally: the next start starts afresh. Waits until that is on the disk.
    void endNormally();

    // For tests: waits until everything handed over is on the disk.
    void waitForWrites();

private:
    void write(const recovery::Assignment& assignment, bool running);

    QString m_path;
    std::optional<recovery::Assignment> m_saved;
    QThreadPool m_pool;
};
