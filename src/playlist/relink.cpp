#include "playlist/relink.h"

#include "playlist/playliststore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <optional>

namespace relink {

namespace {

// The name of a listed file: what follows the last '/' or '\', so a path written on Windows has one too.
QString nameOf(const QString& line)
{
    const qsizetype slash = std::max(line.lastIndexOf(u'/'), line.lastIndexOf(u'\\'));
    return line.mid(slash + 1);
}

// The files below the show's folder by their names in lower case, walked once and within the bounds.
class Index
{
public:
    Index(const QString& folder, const Bounds& bounds)
    {
        const auto end = std::chrono::steady_clock::now() + bounds.time;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int seen = 0;
        while (it.hasNext()) {
            if (++seen > bounds.entries || std::chrono::steady_clock::now() > end) {
                m_cut = true;
                break;
            }
            const QString path = it.next();
            m_byName.emplace(it.fileName().toLower(), path);
        }
    }

    bool cut() const { return m_cut; }

    // The one file called `name`; where two or more have it in exact letters, or none does and two or more have it
    // in other letters, none: a guess between them could play the wrong jingle.
    QString only(const QString& name) const
    {
        QStringList exact;
        QStringList anyCase;
        const auto [from, to] = m_byName.equal_range(name.toLower());
        for (auto it = from; it != to; ++it) {
            anyCase << it->second;
            if (QFileInfo(it->second).fileName() == name) {
                exact << it->second;
            }
        }
        if (exact.size() == 1) {
            return exact.first();
        }
        return exact.isEmpty() && anyCase.size() == 1 ? anyCase.first() : QString();
    }

private:
    std::multimap<QString, QString> m_byName;
    bool m_cut = false;
};

} // namespace

Result relink(std::vector<List>& lists, const QString& showFolder, const Bounds& bounds)
{
    Result result;
    std::optional<Index> index;
    for (List& list : lists) {
        for (QString& line : list.lines) {
            if (line.isEmpty() || line == PlaylistStore::emptyLine || QFileInfo::exists(line)) {
                continue;
            }
            const QString name = nameOf(line);
            if (name.isEmpty()) {
                continue;
            }
            QString found = QDir(list.folder).filePath(name);
            if (!QFileInfo(found).isFile()) {
                if (!index) {
                    index.emplace(showFolder, bounds);
                    result.cut = index->cut();
                }
                found = index->only(name);
            }
            if (found.isEmpty()) {
                continue;
            }
            if (std::none_of(result.found.begin(), result.found.end(),
                             [&](const Found& known) { return known.found == found; })) {
                result.found.push_back(Found{line, found});
            }
            line = found;
        }
    }
    return result;
}

} // namespace relink
