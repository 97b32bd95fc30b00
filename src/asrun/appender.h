// Appends the log's rows to its day files in a process of its own. A medium that stops answering (a stick pulled
// half-way, a network share gone, a disk in trouble) holds a call on it until it answers, and the kernel lets a
// process end only once all its calls have returned: in a process of its own such a call holds nothing but that
// process, and the program can always end at once; the rows it was writing stay in the log's journal.
#pragma once

#include "playlist/textfile.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace asrun {

// One row for a day file.
struct Append
{
    QByteArray folder; // made with its parents where missing
    QByteArray file;
    QByteArray header; // written first into a new (empty) file
    QByteArray row;
    // When not empty: a file with a line that begins with `seenStart` and has `seenPlace` after one more field holds
    // the row already (written just before the program died).
    QByteArray seenStart;
    QByteArray seenPlace;
};

// Appends `rows` in order in a process of its own, each put on the disk (fsync) before the next; a failing row takes
// nothing but itself back off the file and ends the run. `done(0)` is called for each row written (or found there),
// `done(errno)` for the one that failed. Returns once every row has its answer, or as soon as `cancelFd` is readable:
// the process then ends by itself as soon as the call under way returns (a call on a medium that does not answer ends
// with it), and writes no row it had not begun to write.
void appendRows(const std::vector<Append>& rows, const textfile::SaveCalls& calls, int cancelFd,
                const std::function<void(int error)>& done);

} // namespace asrun
