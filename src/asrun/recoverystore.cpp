#include "asrun/recoverystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>

using recovery::Assignment;
using recovery::Page;

namespace {

const QString runningKey = QStringLiteral("running");
const QString pagesKey = QStringLiteral("pages");
const QString nameKey = QStringLiteral("name");
const QString slotsKey = QStringLiteral("slots");
const QString shownKey = QStringLiteral("shownPage");

QByteArray toJson(const Assignment& assignment, bool running)
{
    QJsonArray pages;
    for (const Page& page : assignment.pages) {
        pages.append(QJsonObject{{nameKey, page.name}, {slotsKey, QJsonArray::fromStringList(page.paths)}});
    }
    return QJsonDocument(QJsonObject{{runningKey, running}, {shownKey, assignment.shownPage}, {pagesKey, pages}})
        .toJson();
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

RecoveryStore::RecoveryStore(QString path)
    : m_path(std::move(path))
{
    m_pool.setMaxThreadCount(1);
}

RecoveryStore::~RecoveryStore()
{
    m_pool.waitForDone();
}

std::optional<Assignment> RecoveryStore::lastUncleanAssignment() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (!root.value(runningKey).toBool()) {
        return std::nullopt;
    }
    Assignment assignment;
    for (const QJsonValue& value : root.value(pagesKey).toArray()) {
        Page page{value.toObject().value(nameKey).toString(), {}};
        for (const QJsonValue& path : value.toObject().value(slotsKey).toArray()) {
            page.paths << path.toString();
        }
        page.paths.resize(recovery::slotsPerPage);
        assignment.pages << page;
    }
    if (assignment.pages.isEmpty()) {
        return std::nullopt;
    }
    assignment.shownPage = std::clamp(root.value(shownKey).toInt(), 0, int(assignment.pages.size()) - 1);
    return assignment;
}

void RecoveryStore::save(const Assignment& assignment)
{
    if (m_saved == assignment) {
        return;
    }
    m_saved = assignment;
    m_pool.start([this, assignment] { write(assignment, true); });
}

void RecoveryStore::endNormally()
{
    m_pool.start([this, assignment = m_saved.value_or(Assignment{})] { write(assignment, false); });
    m_pool.waitForDone();
}

void RecoveryStore::waitForWrites()
{
    m_pool.waitForDone();
}

void RecoveryStore::write(const Assignment& assignment, bool running)
{
    QDir().mkpath(QFileInfo(m_path).path());
    const QByteArray json = toJson(assignment, running);
    // QSaveFile puts the new text on the disk before it takes the old file's place: a crash meanwhile leaves the old.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        std::fprintf(stderr, "%s: the slots' assignment could not be kept: %s\n", qPrintable(m_path),
                     qPrintable(file.errorString()));
    }
}
