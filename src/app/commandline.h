// The program's command line: klangor [PLAYLIST.lst], --help, --version. Read before any window or display is
// needed, so --help and --version work without a desktop.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine
{
    // Set when the program must end at once with this status: 0 after --help or --version, 2 after an unknown
    // option or a second playlist.
    std::optional<int> exitStatus;
    QString playlist; // the playlist to load after the default jingles; empty: none
    QString out; // for standard output
    QString err; // for standard error
};

// `arguments` as the program got them, its own name first.
CommandLine parseCommandLine(const QStringList& arguments);
