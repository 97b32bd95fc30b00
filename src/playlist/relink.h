// A show folder copied to another machine (a stick, a share) still lists its jingles by the paths they had where it
// was made. A listed file that is not there is looked for by its name in the show's folder and below it, so the copy
// opens whole; the playlists themselves keep their absolute paths, which other programs read.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

namespace relink {

// How far the search goes: a folder tree of a whole disk or a medium that crawls ends it, and what was seen so far
// counts.
struct Bounds
{
    int entries = 20000;
    std::chrono::milliseconds time{3000};
};

// A playlist's lines and the folder its file lies in.
struct List
{
    QString folder;
    QStringList lines;
};

struct Found
{
    QString listed; // the line as the playlist had it
    QString found; // the file taken instead
};

struct Result
{
    std::vector<Found> found; // every file taken, once however often it was listed, in the order of the lists
    bool cut = false; // the search ended at its bounds before it had seen the whole folder
};

// Replaces each line of `lists` that names a file which is not there (neither "..." nor empty) by a file of the
// same name: the one in its playlist's folder, else the one in `showFolder` or below it, where exactly one has the
// name (in exact letters, else in any case: the lists come from Windows too). A Windows path ("C:\Show\a.mp3") is
// looked for by its name as well. The folder is walked once, and only when a file is missing; links are not followed.
Result relink(std::vector<List>& lists, const QString& showFolder, const Bounds& bounds = {});

} // namespace relink
