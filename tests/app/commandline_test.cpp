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
        {"--help-all", {"--help-all"}, 0, "", "[PLAYLIST.lst]", ""},
        {"-h", {"-h"}, 0, "", "--version", ""},
        {"--version", {"--version"}, 0, "", "Klangor 0.2.1", ""},
        {"an unknown option", {"--remote"}, 2, "", "", "remote"},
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

} // namespace
