/*
 * Keeps a log of played titles so that a crash or a medium that fails costs no finished row the
 * journal has kept. A play waits in m_open until it ends, then moves to m_unwritten, and leaves
 * that only once its row is reported as written to the day file. After each such change a JSON
 * journal of both is saved, from which completeInterrupted fills the lists again at the next
 * start. Two thread pools do the disk work: one saves the journal, the other runs
 * asrun::appendRows and counts its answers in a shared Progress. applyProgress carries that count
 * back into m_unwritten and starts the next run or the retry timer.
 */
#include "asrun/asrunlog.h"

#include "asrun/appender.h"
#include "asrun/csv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

using asrun::EndReason;
using asrun::Play;

namespace {

// A journal is a few plays and the rows of a show that could not be written; anything much larger is no journal.
constexpr qint64 largestJournal = 64 * 1024 * 1024;

// The key "end" is what tells a finished row from a play still open, so it is written only with a
// valid end. Times are milliseconds as a double, which holds whole numbers exactly up to 2^53.
// Tags are left out: startWriting looks them up again by path.
QJsonObject toJson(const Play& play)
{
    QJsonObject object{{QStringLiteral("start"), double(play.start.toMSecsSinceEpoch())},
                       {QStringLiteral("page"), play.page},
                       {QStringLiteral("slot"), play.slot},
                       {QStringLiteral("path"), play.path},
                       {QStringLiteral("length"), play.lengthSeconds},
                       {QStringLiteral("output"), play.output},
                       {QStringLiteral("host"), play.host}};
    if (play.end.isValid()) {
        object.insert(QStringLiteral("end"), double(play.end.toMSecsSinceEpoch()));
        object.insert(QStringLiteral("reason"), asrun::endReasonText(play.reason));
    }
    return object;
}

Play fromJson(const QJsonObject& object)
{
    Play play;
    play.start = QDateTime::fromMSecsSinceEpoch(qint64(object.value(QStringLiteral("start")).toDouble()));
    play.page = object.value(QStringLiteral("page")).toInt(1);
    play.slot = object.value(QStringLiteral("slot")).toInt();
    play.path = object.value(QStringLiteral("path")).toString();
    play.lengthSeconds = object.value(QStringLiteral("length")).toInt();
    play.output = object.value(QStringLiteral("output")).toString();
    play.host = object.value(QStringLiteral("host")).toString();
    if (object.contains(QStringLiteral("end"))) {
        play.end = QDateTime::fromMSecsSinceEpoch(qint64(object.value(QStringLiteral("end")).toDouble()));
        const QString reason = object.value(QStringLiteral("reason")).toString();
        // A text that matches no reason stays ProgramEnded. The loop relies on the order of the
        // enum: only values from End up to, but without, ProgramEnded are compared.
        play.reason = EndReason::ProgramEnded;
        for (int r = int(EndReason::End); r < int(EndReason::ProgramEnded); ++r) {
            if (asrun::endReasonText(EndReason(r)) == reason) {
                play.reason = EndReason(r);
            }
        }
    }
    return play;
}

} // namespace

const QString AsRunLog::journalName = QStringLiteral("protokoll-offen.json");

QString AsRunLog::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/klangor");
}

AsRunLog::AsRunLog(QString folder, QString journal, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_journal(std::move(journal))
    , m_host(QSysInfo::machineHostName())
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_cancel(::eventfd(0, EFD_CLOEXEC))
{
    // One thread saves the journals in the order they were queued. With two, an older snapshot
    // could replace a newer one.
    m_journalWriter.setMaxThreadCount(1);
    m_rowWriter.setMaxThreadCount(1);
    m_heartbeat.setInterval(heartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &AsRunLog::heartbeat);
    m_retry.setInterval(retryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &AsRunLog::retry);
}

// The tasks use this object's members, so both pools must be empty before the members go. Writing
// to m_cancel makes appendRows return even while its process hangs, and the descriptor is closed
// only after the wait because appendRows polls it.
AsRunLog::~AsRunLog()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t told = ::write(m_cancel, &one, sizeof one);
    m_rowWriter.waitForDone();
    m_journalWriter.waitForDone();
    ::close(m_cancel);
}

QString AsRunLog::dayFile(QDate day) const
{
    return m_folder + u'/' + asrun::dayFileName(day);
}

void AsRunLog::completeInterrupted()
{
    QByteArray bytes;
    QString reason;
    if (!QFileInfo::exists(m_journal) || !textfile::read(m_journal, largestJournal, &bytes, &reason)) {
        return;
    }
    const QJsonObject journal = QJsonDocument::fromJson(bytes).object();
    for (const QJsonValue& value : journal.value(QStringLiteral("rows")).toArray()) {
        addUnwritten(fromJson(value.toObject()), true);
    }
    const QDateTime lastKnown
        = QDateTime::fromMSecsSinceEpoch(qint64(journal.value(QStringLiteral("lastKnown")).toDouble()));
    for (const QJsonValue& value : journal.value(QStringLiteral("plays")).toArray()) {
        Play play = fromJson(value.toObject());
        // The end of an interrupted play is not known, only the last time the journal was saved.
        // Started at 20:00:00 and last saved at 20:00:40, it gets 40 seconds. A clock set back in
        // between could put lastKnown before the start; max then makes the play end where it
        // began.
        play.end = std::max(lastKnown, play.start);
        play.reason = EndReason::ProgramEnded;
        addUnwritten(play, true);
    }
    // From here the interrupted plays stand in the journal as rows with a fixed end, so the newer
    // lastKnown of a later save cannot stretch them.
    keepJournal();
    startWriting();
}

void AsRunLog::fileLoaded(const QString& path)
{
    m_tags.fileLoaded(path);
}

void AsRunLog::playStarted(int page, int slot, const QString& path, int lengthSeconds, const QString& output)
{
    // m_open has one play per page and slot, and insert would replace the earlier one without a
    // row. So that one is ended first.
    if (playing(page, slot)) {
        playEnded(page, slot, EndReason::Stopped);
    }
    Play play;
    play.start = m_clock();
    play.page = page;
    play.slot = slot;
    play.path = path;
    play.lengthSeconds = lengthSeconds;
    play.output = output;
    play.host = m_host;
    m_open.insert({page, slot}, play);
    m_heartbeat.start();
    keepJournal();
}

// An end for a page and slot with no open play is ignored, so a second end makes no second row.
// The play is in m_unwritten before keepJournal takes its snapshot; in the other order a journal
// would be saved that has it in neither list.
void AsRunLog::playEnded(int page, int slot, EndReason reason, std::optional<double> playedSeconds)
{
    const auto found = m_open.find({page, slot});
    if (found == m_open.end()) {
        return;
    }
    Play play = *found;
    m_open.erase(found);
    play.end = m_clock();
    play.reason = reason;
    play.playedSeconds = playedSeconds;
    if (m_open.isEmpty()) {
        m_heartbeat.stop();
    }
    addUnwritten(play, false);
    keepJournal();
    startWriting();
}

// Drops the play without a row. The journal is saved at once, or the next start would make a row
// of it.
void AsRunLog::playCancelled(int page, int slot)
{
    if (m_open.remove({page, slot}) == 0) {
        return;
    }
    if (m_open.isEmpty()) {
        m_heartbeat.stop();
    }
    keepJournal();
}

void AsRunLog::endAll(EndReason reason)
{
    // keys() is a copy, needed because playEnded removes from m_open during the loop. With nothing
    // under way, the first play starts a run with its row alone; the others wait for the run after
    // it.
    for (const auto& key : m_open.keys()) {
        playEnded(key.first, key.second, reason);
    }
}

void AsRunLog::heartbeat()
{
    if (!m_open.isEmpty()) {
        keepJournal();
    }
}

void AsRunLog::retry()
{
    startWriting();
}

// Applies progress directly instead of waiting for the queued calls, which need the event loop.
// applyProgress may start another run, hence the loop. A failed run leaves m_progress empty, so
// the loop ends with those rows still unwritten.
void AsRunLog::waitForWrites()
{
    for (;;) {
        m_journalWriter.waitForDone();
        if (!m_progress) {
            break;
        }
        m_rowWriter.waitForDone();
        applyProgress();
    }
    m_journalWriter.waitForDone();
}

int AsRunLog::finish(int limitMs)
{
    m_heartbeat.stop();
    m_retry.stop();
    startWriting();
    QDeadlineTimer deadline(limitMs);
    while (m_progress && !deadline.hasExpired()) {
        {
            QMutexLocker lock(&m_progress->mutex);
            // Tested under the mutex the worker holds while counting, so a wake-up between test
            // and wait is not lost. The lock's block must end before applyProgress, which takes
            // the same mutex.
            if (m_progress->written == m_applied && !m_progress->done) {
                m_progress->changed.wait(&m_progress->mutex, deadline);
            }
        }
        applyProgress();
    }
    // A failure in the loop above has started the retry timer again.
    m_retry.stop();
    // Whatever its process still does, the rows it has not answered for stay in the journal.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t told = ::write(m_cancel, &one, sizeof one);
    // Set before the last journal is taken: a queued applyProgress may still come, and
    // startWriting must not begin another run on a cancelled descriptor.
    m_finished = true;
    keepJournal();
    m_journalWriter.waitForDone();
    return unwrittenRows();
}

QString AsRunLog::writeFailedText(const QString& folder, const QString& reason)
{
    return QStringLiteral("Das Protokoll der gespielten Titel kann nicht in den Ordner\r\n%1\r\ngeschrieben werden: "
                          "%2\r\nDie Wiedergabe läuft weiter; die Zeilen werden nachgetragen, sobald es wieder geht.")
        .arg(folder, reason);
}

QString AsRunLog::waitingText(int rows, const QString& folder)
{
    if (rows == 0) {
        return {};
    }
    if (rows == 1) {
        return QStringLiteral("1 Zeile des Protokolls ist noch nicht im Ordner %1; sie wird beim nächsten Start "
                              "geschrieben.")
            .arg(folder);
    }
    return QStringLiteral("%1 Zeilen des Protokolls sind noch nicht im Ordner %2; sie werden beim nächsten Start "
                          "geschrieben.")
        .arg(rows)
        .arg(folder);
}

void AsRunLog::addUnwritten(Play play, bool mayBeThere)
{
    // Rows are known by id, not by position, as new ones may be added while a run is writing.
    m_unwritten.push_back({m_nextId++, std::move(play), mayBeThere});
    Q_EMIT unwrittenChanged(unwrittenRows());
}

QByteArray AsRunLog::journal() const
{
    // Empty bytes tell keepJournal to remove the file.
    if (m_open.isEmpty() && m_unwritten.empty()) {
        return {};
    }
    QJsonArray plays;
    for (const Play& play : m_open) {
        plays.append(toJson(play));
    }
    QJsonArray rows;
    for (const Unwritten& row : m_unwritten) {
        rows.append(toJson(row.play));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("plays"), plays},
                                     {QStringLiteral("rows"), rows},
                                     {QStringLiteral("lastKnown"), double(m_clock().toMSecsSinceEpoch())}})
        .toJson(QJsonDocument::Compact);
}

void AsRunLog::keepJournal()
{
    // The snapshot is taken here, in the caller's thread; the worker gets only copies and never
    // reads m_open or m_unwritten. Its result goes back as a queued call, since m_failing belongs
    // to this object's thread.
    m_journalWriter.start([this, path = m_journal, bytes = journal(), calls = m_calls] {
        QString reason;
        bool ok = true;
        if (bytes.isEmpty()) {
            QFile::remove(path);
        } else {
            // A new file takes the old one's place only once it is wholly on the disk: a disk that fills up leaves
            // the journal as it was, never shorter.
            const QString folder = QFileInfo(path).absolutePath();
            ok = (QFileInfo(folder).isDir() || QDir().mkpath(folder)) && textfile::write(path, bytes, calls, &reason);
            if (!ok && reason.isEmpty()) {
                reason = QStringLiteral("Der Ordner kann nicht angelegt werden.");
            }
        }
        QMetaObject::invokeMethod(
            this, [this, ok, reason] { journalWritten(ok, reason); }, Qt::QueuedConnection);
    });
}

void AsRunLog::journalWritten(bool ok, const QString& reason)
{
    if (!ok) {
        failed(QFileInfo(m_journal).absolutePath(), reason);
    }
}

void AsRunLog::startWriting()
{
    // One run at a time: rows added meanwhile are picked up when applyProgress calls this again.
    if (m_progress || m_finished || m_unwritten.empty()) {
        return;
    }
    m_retry.stop();
    m_progress = std::make_shared<Progress>();
    m_applied = 0;
    m_writing.clear();
    std::vector<Unwritten> rows;
    for (const Unwritten& row : m_unwritten) {
        // The ids have the order of the rows handed over, so a count of written rows is enough to
        // tell which they are.
        m_writing.push_back(row.id);
        rows.push_back(row);
    }
    m_rowWriter.start([this, rows = std::move(rows), progress = m_progress, calls = m_calls] {
        std::vector<asrun::Append> appends;
        const QByteArray folder = QFile::encodeName(m_folder);
        const QByteArray header = csv::byteOrderMark + csv::record(asrun::columnNames());
        for (const Unwritten& row : rows) {
            Play play = row.play;
            play.tags = m_tags.tags(play.path);
            const QStringList fields = asrun::rowFields(play);
            // The start decides the day file: a play from 23:58 to 00:03 is logged under the day
            // it began.
            asrun::Append append{folder, QFile::encodeName(dayFile(play.start.date())), header, csv::record(fields), {},
                                 {}};
            // The program may have died after the row reached the file but before the journal
            // dropped it. The end is not compared, since the journal may still have had the play
            // as open and its end is then only lastKnown. The leading line feed lets only the
            // beginning of a line match.
            if (row.mayBeThere) {
                // A row starts its line with its start (quoted, as text is); its page and slot, whole numbers and
                // so never quoted, follow its end. The record's line end is no part of the field.
                append.seenStart = "\n" + csv::record({fields[asrun::StartColumn]}).chopped(2) + ';';
                // For page 2 and slot 7 this is "2;7;". Without the last semicolon slot 71 would
                // match too.
                append.seenPlace = fields[asrun::PageColumn].toUtf8() + ';' + fields[asrun::SlotColumn].toUtf8() + ';';
            }
            appends.push_back(std::move(append));
        }
        // Called in the worker's thread, once per answered row. appendRows stops at the first
        // failure, so `written` always counts rows from the front of the list.
        asrun::appendRows(appends, calls, m_cancel, [this, &progress](int error) {
            {
                const QMutexLocker lock(&progress->mutex);
                if (error == 0) {
                    ++progress->written;
                } else {
                    progress->error = error;
                }
                progress->changed.wakeAll();
            }
            QMetaObject::invokeMethod(this, &AsRunLog::applyProgress, Qt::QueuedConnection);
        });
        const QMutexLocker lock(&progress->mutex);
        progress->done = true;
        progress->changed.wakeAll();
        QMetaObject::invokeMethod(this, &AsRunLog::applyProgress, Qt::QueuedConnection);
    });
}

void AsRunLog::applyProgress()
{
    if (!m_progress) {
        return;
    }
    qsizetype written = 0;
    int error = 0;
    bool done = false;
    {
        const QMutexLocker lock(&m_progress->mutex);
        written = m_progress->written;
        error = m_progress->error;
        done = m_progress->done;
    }
    const bool wrote = written > m_applied;
    // Only the difference is applied, so late or repeated calls do no harm. With m_applied 2 and
    // written 4, the ids at 2 and 3 are removed.
    for (; m_applied < written; ++m_applied) {
        const quint64 id = m_writing[std::size_t(m_applied)];
        std::erase_if(m_unwritten, [id](const Unwritten& row) { return row.id == id; });
    }
    if (wrote) {
        m_failing = false;
        Q_EMIT unwrittenChanged(unwrittenRows());
        keepJournal();
    }
    if (!done) {
        return;
    }
    // Cleared first, because startWriting returns at once while a run is set.
    m_progress.reset();
    if (error != 0) {
        failed(m_folder, textfile::errorText(error));
        m_retry.start();
    } else {
        startWriting();
    }
}

void AsRunLog::failed(const QString& folder, const QString& reason)
{
    // Retries would otherwise repeat the same message every retryMs. The flag, shared by journal
    // and row failures, is cleared once a row has been written.
    if (m_failing) {
        return;
    }
    m_failing = true;
    Q_EMIT writeFailed(writeFailedText(folder, reason));
}
