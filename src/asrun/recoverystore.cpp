#include "asrun/recoverystore.h"

#include "playlist/showfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

using recovery::Assignment;
using recovery::Page;

namespace {

const QString runningKey = QStringLiteral("running");
const QString pagesKey = QStringLiteral("pages");
const QString nameKey = QStringLiteral("name");
const QString slotsKey = QStringLiteral("slots");
const QString playlistKey = QStringLiteral("playlist");
const QString shownKey = QStringLiteral("shownPage");

// At most `length` UTF-16 units of `text`, never half a surrogate pair.
QString clamped(QString text, qsizetype length)
{
    if (text.size() > length) {
        text.truncate(text[length - 1].isHighSurrogate() ? length - 1 : length);
    }
    return text;
}

QStringList clamped(const QStringList& paths)
{
    QStringList cut;
    for (const QString& path : paths) {
        cut << clamped(path, recovery::maxPathLength);
    }
    return cut;
}

// Names and paths cut as they would be read back, so the file never outgrows what is read.
QByteArray toJson(const Assignment& assignment, bool running)
{
    QJsonArray pages;
    for (const Page& page : assignment.pages) {
        QJsonObject object{{nameKey, clamped(page.name, recovery::maxNameLength)},
                           {slotsKey, QJsonArray::fromStringList(clamped(page.paths))}};
        if (!page.playlist.isEmpty()) {
            object.insert(playlistKey, clamped(page.playlist, recovery::maxPathLength));
        }
        pages.append(object);
    }
    return QJsonDocument(QJsonObject{{runningKey, running}, {shownKey, assignment.shownPage}, {pagesKey, pages}})
        .toJson();
}

enum class Found { Ended, Running, Damaged };

// What the file's text says of the last run; for a running one its assignment, for a damaged one why it is.
Found decode(const QByteArray& bytes, Assignment* assignment, QString* reason)
{
    const QString damaged = QStringLiteral("Die Datei ist unvollständig oder keine Belegung von Klangor.");
    if (bytes.isEmpty()) {
        *reason = QStringLiteral("Die Datei ist leer.");
        return Found::Damaged;
    }
    if (bytes.size() > recovery::maxFileSize) {
        *reason = QStringLiteral("Die Datei ist zu groß.");
        return Found::Damaged;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonValue running = document.object().value(runningKey);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !running.isBool()) {
        *reason = damaged;
        return Found::Damaged;
    }
    if (!running.toBool()) {
        return Found::Ended;
    }
    const QJsonObject root = document.object();
    for (const QJsonValue& value : root.value(pagesKey).toArray()) {
        if (assignment->pages.size() == showfile::maxPages) {
            break;
        }
        const QJsonObject object = value.toObject();
        Page page{clamped(object.value(nameKey).toString(), recovery::maxNameLength),
                  {},
                  clamped(object.value(playlistKey).toString(), recovery::maxPathLength)};
        for (const QJsonValue& path : object.value(slotsKey).toArray()) {
            if (page.paths.size() == recovery::slotsPerPage) {
                break;
            }
            page.paths << clamped(path.toString(), recovery::maxPathLength);
        }
        page.paths.resize(recovery::slotsPerPage);
        assignment->pages << page;
    }
    // The program keeps at least the one page a console always has.
    if (assignment->pages.isEmpty()) {
        *reason = damaged;
        return Found::Damaged;
    }
    assignment->shownPage = std::clamp(root.value(shownKey).toInt(), 0, int(assignment->pages.size()) - 1);
    return Found::Running;
}

// Moves what is at `path` to a name of its own beside it, one no other file has: the first damaged file is never
// overwritten by a later one. The name it got, or empty with `reason`.
QString layAside(const QString& path, QString* reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 1000; ++n) {
        const QString aside
            = path + QStringLiteral(".beschädigt-") + stamp + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        const QByteArray to = QFile::encodeName(aside);
        int error
            = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // A file system without the flag: the name was free a moment ago, and nothing else writes this folder.
        if (error == EINVAL) {
            if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) {
                error = EEXIST;
            } else {
                error = ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
            }
        }
        if (error == 0) {
            return aside;
        }
        if (error != EEXIST) {
            *reason = qt_error_string(error);
            return {};
        }
    }
    *reason = qt_error_string(EEXIST);
    return {};
}

} // namespace

QString RecoveryStore::defaultPath()
{
    // XDG's state folder, which QStandardPaths does not know yet; a relative XDG_STATE_HOME is to be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(u'/')) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/klangor/belegung.json");
}

RecoveryStore::RecoveryStore(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_pool.setMaxThreadCount(1);
}

RecoveryStore::~RecoveryStore()
{
    m_pool.waitForDone();
}

std::optional<Assignment> RecoveryStore::lastUncleanAssignment(QString* report)
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt; // a first start
    }
    // textfile::read opens nothing but a regular file, and never waits on a pipe.
    QByteArray bytes;
    QString reason;
    Assignment assignment;
    const Found found = !textfile::read(m_path, recovery::maxFileSize, &bytes, &reason)
        ? Found::Damaged
        : decode(bytes, &assignment, &reason);
    if (found == Found::Running) {
        return assignment;
    }
    if (found == Found::Damaged) {
        QString why;
        const QString aside = layAside(m_path, &why);
        m_off = aside.isEmpty();
        const QString text = m_off
            ? QStringLiteral("Die letzte Belegung war beschädigt und konnte nicht beiseitegelegt werden: %1\r\n%2\r\n%3"
                             "\r\nDie Belegung wird bis zum nächsten Start nicht gesichert; nach einem Absturz käme "
                             "sie nicht wieder.")
                  .arg(m_path, reason, why)
            : QStringLiteral("Die letzte Belegung war beschädigt und wurde beiseitegelegt: %1\r\n%2")
                  .arg(aside, reason);
        if (report) {
            *report = text;
        }
    }
    return std::nullopt;
}

void RecoveryStore::setSaveCalls(const textfile::SaveCalls& calls)
{
    m_pool.start([this, calls] { m_writer.calls = calls; });
}

void RecoveryStore::save(const Assignment& assignment)
{
    if (m_off || m_saved == assignment) {
        return;
    }
    m_saved = assignment;
    m_pool.start([this, assignment] { write(assignment, true); });
}

void RecoveryStore::endNormally()
{
    if (m_off) {
        return;
    }
    m_pool.start([this, assignment = m_saved.value_or(Assignment{})] { write(assignment, false); });
    m_pool.waitForDone();
}

void RecoveryStore::waitForWrites()
{
    m_pool.waitForDone();
}

QString RecoveryStore::keepingFailedText(const QString& file, const QString& reason)
{
    return QStringLiteral("Die Belegung kann nicht gesichert werden, der Schutz bei einem Absturz ist aus:\r\n%1\r\n%2"
                          "\r\nDie Wiedergabe läuft weiter; die Belegung wird wieder gesichert, sobald es geht.")
        .arg(file, reason);
}

QString RecoveryStore::keepingResumedText()
{
    return QStringLiteral("Die Belegung wird wieder gesichert, der Schutz bei einem Absturz ist wieder an.");
}

void RecoveryStore::write(const Assignment& assignment, bool running)
{
    QString reason;
    const QString folder = QFileInfo(m_path).path();
    bool kept = QDir().mkpath(folder);
    if (!kept) {
        reason = QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder);
    }
    // Checked at every write and at the flush to the disk, before the new file takes the old one's place: a full
    // disk leaves the last whole assignment, never a shorter one.
    kept = kept && textfile::write(m_path, toJson(assignment, running), m_writer.calls, &reason);
    if (kept != m_writer.failing) {
        return;
    }
    m_writer.failing = !kept;
    QMetaObject::invokeMethod(
        this,
        [this, kept, text = kept ? keepingResumedText() : keepingFailedText(m_path, reason)] {
            if (kept) {
                Q_EMIT keepingResumed(text);
            } else {
                Q_EMIT keepingFailed(text);
            }
        },
        Qt::QueuedConnection);
}
