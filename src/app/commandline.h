// The program's command line: klangor [--remote [--remote-port=N] [--remote-key=FILE] [--no-osc]]
// [PLAYLIST.lst … | SHOW.kshow], --help, --version, and the actions handed to the running console: --press N,
// --fade N, --fade-all, --stop-all, --volume, --page N. Read before any window or display is needed, so --help and
// --version work without a desktop.
#pragma once

#include "remote/remoteaction.h"

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine
{
    // Set when the program must end at once with this status: 0 after --help or --version, 2 after an unknown
    // option, a bad remote port, slot or page, more playlists than pages, a show with other files, a second
    // action, or an action with files.
    std::optional<int> exitStatus;
    // What to open after the default jingles: a playlist (loaded as before), a show, or several playlists (a page
    // each, named after its file); empty: none.
    QStringList files;
    // The LAN remote listens only when asked for: the page on TCP remotePort, OSC on UDP remotePort + 1, with the
    // key kept in remoteKeyFile or, when that is empty, a new one.
    bool remote = false;
    bool osc = true; // --no-osc: the page only
    quint16 remotePort = 8765;
    QString remoteKeyFile;
    // An action for the Klangor already running on this display; the program ends once it is handed over.
    std::optional<RemoteAction> action;
    QString out; // for standard output
    QString err; // for standard error
};

// `arguments` as the program got them, its own name first.
CommandLine parseCommandLine(const QStringList& arguments);
