#include "asrun/asrunlog.h"

#include "asrun/csv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>

using asrun::EndReason;
using asrun::Play;

namespace {

// The plays under way, on the disk while they play; hidden beside the day files, which are the operator's.
const QString openPlaysName = QStringLiteral(".laufend.json");

QJsonObject toJson(const Play& play)
{
    return {{QStringLiteral("start"), double(play.start.toMSecsSinceEpoch())},
            {QStringLiteral("page"), play.page},
            {QStringLiteral("slot"), play.slot},
            {QStringLiteral("path"), play.path},
            {QStringLiteral("length"), play.lengthSeconds},
            {QStringLiteral("output"), play.output},
            {QStringLiteral("host"), play.host}};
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
    return play;
}

// Whether the day file already holds the row of `play` (written just before the program died).
bool hasRow(const QString& dayFile, const Play& play)
{
    QFile file(dayFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString start = asrun::timeText(play.start);
    const QString page = QString::number(play.page);
    const QString slot = QString::number(play.slot);
    const QList<QStringList> rows = csv::parse(file.readAll());
    return std::any_of(rows.begin(), rows.end(), [&](const QStringList& row) {
        return row.size() == asrun::ColumnCount && row[asrun::StartColumn] == start && row[asrun::PageColumn] == page
            && row[asrun::SlotColumn] == slot;
    });
}

} // namespace

QString AsRunLog::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/klangor");
}

AsRunLog::AsRunLog(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_host(QSysInfo::machineHostName())
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_writer.folder = m_folder;
    m_pool.setMaxThreadCount(1);
    m_heartbeat.setInterval(heartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &AsRunLog::heartbeat);
}

AsRunLog::~AsRunLog()
{
    m_pool.waitForDone();
}

QString AsRunLog::dayFile(QDate day) const
{
    return m_folder + u'/' + asrun::dayFileName(day);
}

void AsRunLog::setWriteCalls(const WriteCalls& calls)
{
    m_pool.start([this, calls] { m_writer.calls = calls; });
}

void AsRunLog::completeInterrupted()
{
    m_pool.start([this] { complete(); });
}

void AsRunLog::fileLoaded(const QString& path)
{
    m_tags.fileLoaded(path);
}

void AsRunLog::playStarted(int page, int slot, const QString& path, int lengthSeconds, const QString& output)
{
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
    keepOpenPlays();
}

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
    // The row first, then the plays still open: a crash between the two finds the row written and writes it once.
    m_pool.start([this, play, openPlays = openPlays()] {
        write(play);
        writeOpenPlays(openPlays);
    });
}

void AsRunLog::playCancelled(int page, int slot)
{
    if (m_open.remove({page, slot}) == 0) {
        return;
    }
    if (m_open.isEmpty()) {
        m_heartbeat.stop();
    }
    keepOpenPlays();
}

void AsRunLog::endAll(EndReason reason)
{
    for (const auto& key : m_open.keys()) {
        playEnded(key.first, key.second, reason);
    }
}

void AsRunLog::heartbeat()
{
    if (!m_open.isEmpty()) {
        keepOpenPlays();
    }
}

void AsRunLog::waitForWrites()
{
    m_pool.waitForDone();
}

QString AsRunLog::writeFailedText(const QString& file, const QString& reason)
{
    return QStringLiteral("Das Protokoll der gespielten Titel kann nicht geschrieben werden:\r\n%1\r\n%2\r\n"
                          "Die Wiedergabe läuft weiter; die Zeilen werden nachgetragen, sobald es wieder geht.")
        .arg(file, reason);
}

QByteArray AsRunLog::openPlays() const
{
    if (m_open.isEmpty()) {
        return {};
    }
    QJsonArray plays;
    for (const Play& play : m_open) {
        plays.append(toJson(play));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("plays"), plays},
                                     {QStringLiteral("lastKnown"), double(m_clock().toMSecsSinceEpoch())}})
        .toJson(QJsonDocument::Compact);
}

void AsRunLog::keepOpenPlays()
{
    m_pool.start([this, openPlays = openPlays()] { writeOpenPlays(openPlays); });
}

void AsRunLog::write(Play play)
{
    play.tags = m_tags.tags(play.path);
    m_writer.unwritten.push_back(std::move(play));
    while (!m_writer.unwritten.empty()) {
        QString reason;
        if (!appendRow(m_writer.unwritten.front(), &reason)) {
            fail(m_writer.folder + u'/' + asrun::dayFileName(m_writer.unwritten.front().start.date()), reason);
            return;
        }
        m_writer.unwritten.pop_front();
    }
    m_writer.failing = false;
}

bool AsRunLog::appendRow(const Play& play, QString* reason)
{
    if (!QDir().mkpath(m_writer.folder)) {
        *reason = QStringLiteral("Der Ordner kann nicht angelegt werden.");
        return false;
    }
    const QString path = m_writer.folder + u'/' + asrun::dayFileName(play.start.date());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    const off_t before = ::lseek(fd, 0, SEEK_END);
    QByteArray bytes;
    if (before == 0) {
        bytes = csv::byteOrderMark + csv::record(asrun::columnNames());
    }
    bytes += csv::record(asrun::rowFields(play));
    int error = 0;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = m_writer.calls.write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n > 0) {
            done += n;
        }
    }
    if (error == 0 && m_writer.calls.fsync(fd) != 0) {
        error = errno;
    }
    if (error != 0) {
        // No half row stays behind to spoil the next one.
        if (::ftruncate(fd, before) != 0) {
            error = errno;
        }
        ::close(fd);
        *reason = qt_error_string(error);
        return false;
    }
    ::close(fd);
    if (before == 0) {
        // A new day file: its name must be on the disk too.
        const int folder = ::open(QFile::encodeName(m_writer.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            m_writer.calls.fsync(folder);
            ::close(folder);
        }
    }
    return true;
}

void AsRunLog::writeOpenPlays(const QByteArray& json)
{
    const QString path = m_writer.folder + u'/' + openPlaysName;
    if (json.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(m_writer.folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        fail(path, file.errorString());
    }
}

void AsRunLog::fail(const QString& file, const QString& reason)
{
    if (m_writer.failing) {
        return;
    }
    m_writer.failing = true;
    QMetaObject::invokeMethod(
        this, [this, text = writeFailedText(file, reason)] { Q_EMIT writeFailed(text); }, Qt::QueuedConnection);
}

void AsRunLog::complete()
{
    QFile file(m_writer.folder + u'/' + openPlaysName);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QDateTime lastKnown
        = QDateTime::fromMSecsSinceEpoch(qint64(journal.value(QStringLiteral("lastKnown")).toDouble()));
    for (const QJsonValue& value : journal.value(QStringLiteral("plays")).toArray()) {
        Play play = fromJson(value.toObject());
        play.end = std::max(lastKnown, play.start);
        play.reason = EndReason::ProgramEnded;
        if (play.slot > 0 && !hasRow(m_writer.folder + u'/' + asrun::dayFileName(play.start.date()), play)) {
            write(play);
        }
    }
    file.remove();
}
