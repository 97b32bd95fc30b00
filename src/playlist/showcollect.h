// A show gathered into one folder, so that a stick carries all of it: the show file, every page's playlist and every
// jingle the playlists list, the jingles in a folder of their own, the playlists rewritten to the copies. The folder
// is new, named after the show; within it two jingles of the same name from different folders get different names,
// and nothing that is there is written over.
#pragma once

#include "playlist/playliststore.h"
#include "playlist/textfile.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace showcollect {

// The folder the jingles go into, beside the show file.
inline const QString jingleFolder = QStringLiteral("Jingles");

// A page as the show has it now.
struct Page
{
    QString name;
    QString playlistFile; // the file its lines came from or went to; empty for none
    QStringList lines;
    PlaylistStore::Encoding encoding = PlaylistStore::Encoding::None;
};

struct Result
{
    bool done = false;
    QString show; // the show file asked for
    QString folder; // the new folder
    QString reason; // why it failed, for the operator
    int jingles = 0; // files copied
    int playlists = 0;
    QStringList missing; // listed files that are not there: left out, their lines kept as they were
};

// Gathers `pages` into a new folder beside `showPath`, named after it, with the show file inside (`showPath`'s name).
// A failure (a full stick, say) removes the new folder again and says why.
Result collect(const std::vector<Page>& pages, const QString& showPath, const textfile::SaveCalls& calls);
// What the operator is told of it.
QString reportText(const Result& result);

} // namespace showcollect
