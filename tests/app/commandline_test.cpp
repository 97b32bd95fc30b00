// The command line: a playlist to load, --help and --version that print and end with 0, anything unknown that
// prints the usage to standard error and ends with 2.
#include "commandline.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

struct CommandLineCase
{
    const char* name;
    QStringList arguments; // after the program's name
    std::optional<int> exitStatus;
    QString playlist;
    const char* out; // standard output contains this ("" : is empty)
    const char* err; // standard error contains this ("" : is empty)
};

TEST(CommandLine, PlaylistHelpVersionAndWhatIsRefused)
{
    QCoreApplication::setApplicationName("klangor");
    QCoreApplication::setApplicationVersion("0.2.1");
    const CommandLineCase cases[] = {
        {"nothing", {}, std::nullopt, "", "", ""},
        {"a playlist", {"/home/op/Turnier.lst"}, std::nullopt, "/home/op/Turnier.lst", "", ""},
        {"--help", {"--help"}, 0, "", "klangor [options] [PLAYLIST.lst]", ""},
        {"-h", {"-h"}, 0, "", "--version", ""},
        {"help in German", {"--help"}, 0, "", "Zeigt die Versionsnummer.", ""},
        {"no Qt options to offer", {"--help-all"}, 2, "", "", "help-all"},
        {"a Qt option is one unknown option", {"-platform", "offscreen"}, 2, "", "", "'platform'"},
        {"--version", {"--version"}, 0, "", "Klangor 0.2.1", ""},
        {"an unknown option", {"--fernbedienung"}, 2, "", "", "fernbedienung"},
        {"an unknown option shows the usage", {"-x", "a.lst"}, 2, "", "", "[PLAYLIST.lst]"},
        {"two playlists", {"a.lst", "b.lst"}, 2, "", "", "Nur eine Playliste"},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine result = parseCommandLine(QStringList{"/usr/bin/klangor"} + c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.playlist, c.playlist);
        for (const auto& [text, part] : {std::pair{result.out, c.out}, std::pair{result.err, c.err}}) {
            if (*part == '\0') {
                EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            } else {
                EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << text.toStdString();
            }
        }
    }
}

struct RemoteCase
{
    const char* name;
    QStringList arguments;
    bool remote;
    quint16 port;
    QString keyFile;
    bool osc = true;
};

// Nothing listens unless --remote is given; a port the remote cannot use ends the program before it starts.
TEST(CommandLine, RemoteOptions)
{
    const RemoteCase cases[] = {
        {"off by default", {"a.lst"}, false, 8765, ""},
        {"on", {"--remote"}, true, 8765, ""},
        {"port and key",
         {"--remote", "--remote-port=9000", "--remote-key=/etc/klangor.key"},
         true,
         9000,
         "/etc/klangor.key"},
        {"the last port that leaves one for OSC", {"--remote", "--remote-port", "65534"}, true, 65534, ""},
        {"the page without OSC", {"--remote", "--no-osc"}, true, 8765, "", false},
    };
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine result = parseCommandLine(QStringList{"klangor"} + c.arguments);
        EXPECT_FALSE(result.exitStatus);
        EXPECT_EQ(result.remote, c.remote);
        EXPECT_EQ(result.remotePort, c.port);
        EXPECT_EQ(result.remoteKeyFile, c.keyFile);
        EXPECT_EQ(result.osc, c.osc);
    }
    for (const char* port : {"0", "65535", "70000", "-1", "acht", ""}) {
        SCOPED_TRACE(port);
        const CommandLine result
            = parseCommandLine({"klangor", "--remote", QStringLiteral("--remote-port=") + QString::fromLatin1(port)});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_TRUE(result.err.contains(QStringLiteral("--remote-port"))) << result.err.toStdString();
    }
}

} // namespace
