// The command line: a playlist, several playlists or a show to open, --help and --version that print and end with 0,
// anything unknown that prints the usage to standard error and ends with 2.
#include "app/commandline.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// One row of the table below: the arguments given and everything the parse must return for them.
// Both output texts are checked in each row, so a refusal that also wrote to standard output would
// fail.
struct CommandLineCase
{
    const char* name;
    QStringList arguments; // after the program's name
    // Unset means the parse does not ask the program to end; 0 follows help or version, 2 a
    // refusal.
    std::optional<int> exitStatus;
    // In the order given, duplicates kept; empty whenever the line is refused, even if it named
    // files.
    QStringList files;
    const char* out; // standard output contains this ("" : is empty)
    const char* err; // standard error contains this ("" : is empty)
};

TEST(CommandLine, PlaylistHelpVersionAndWhatIsRefused)
{
    // Set before the first parse, because the version row expects the 0.2.1 given here. Both
    // setters are static and need no application object.
    QCoreApplication::setApplicationName("klangor");
    QCoreApplication::setApplicationVersion("0.2.1");
    // The limits sit side by side: eight playlists pass and come back as eight entries although
    // they all have the same name, nine end with 2 and no files. Turnier.KSHOW is still taken for
    // a show, so the ending counts in either case. With -platform the message must name the whole
    // word, not its letters one by one as bundled short options.
    const CommandLineCase cases[] = {
        {"nothing", {}, std::nullopt, {}, "", ""},
        {"a playlist", {"/home/op/Turnier.lst"}, std::nullopt, {"/home/op/Turnier.lst"}, "", ""},
        {"--help", {"--help"}, 0, {}, "Aufruf: klangor [Optionen] [PLAYLIST.lst]", ""},
        {"-h", {"-h"}, 0, {}, "--version", ""},
        {"help in German", {"--help"}, 0, {}, "Zeigt die Versionsnummer.", ""},
        {"no Qt options to offer", {"--help-all"}, 2, {}, "", "help-all"},
        {"a Qt option is one unknown option", {"-platform", "offscreen"}, 2, {}, "", "'platform'"},
        {"--version", {"--version"}, 0, {}, "Klangor 0.2.1", ""},
        {"an unknown option", {"--fernbedienung"}, 2, {}, "", "Unbekannte Option 'fernbedienung'."},
        {"unknown options", {"--bogus", "-x"}, 2, {}, "", "Unbekannte Optionen: 'bogus', 'x'."},
        {"a value missing", {"--remote-key"}, 2, {}, "", "Nach '--remote-key' fehlt ein Wert."},
        {"a value too many", {"--version=2"}, 2, {}, "", "Die Option '--version' nimmt keinen Wert."},
        {"an unknown option shows the usage", {"-x", "a.lst"}, 2, {}, "", "[PLAYLIST.lst]"},
        {"two playlists, a page each", {"a.lst", "b.lst"}, std::nullopt, {"a.lst", "b.lst"}, "", ""},
        {"a show", {"Turnier.kshow"}, std::nullopt, {"Turnier.kshow"}, "", ""},
        {"eight playlists", QStringList(8, "a.lst"), std::nullopt, QStringList(8, "a.lst"), "", ""},
        {"more playlists than pages", QStringList(9, "a.lst"), 2, {}, "", "Höchstens 8 Playlisten"},
        {"a show with a playlist", {"a.lst", "Turnier.KSHOW"}, 2, {}, "", "Eine Show wird allein angegeben"},
        {"the usage names shows", {"--help"}, 0, {}, "[Optionen] SHOW.kshow", ""},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The program's name goes first, as in the arguments a program receives from the system;
        // the rows hold only what follows it.
        const CommandLine result = parseCommandLine(QStringList{"/usr/bin/klangor"} + c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.files, c.files);
        for (const auto& [text, part] : {std::pair{result.out, c.out}, std::pair{result.err, c.err}}) {
            // An empty part needs its own branch: every text contains the empty string, so
            // contains() would pass whatever was printed.
            if (*part == '\0') {
                EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            } else {
                EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << text.toStdString();
            }
        }
    }
}

// The actions for the running console: one at a time, a slot from 1 to 9, a page from 1 to 8.
TEST(CommandLine, ActionsForTheRunningConsole)
{
    using Kind = RemoteAction::Kind;
    // One line with an action and its outcome. A refused row expects no action at all, so a line
    // such as --press 1 --fade 2 must not leave its first action behind.
    struct Case
    {
        QStringList arguments;
        std::optional<RemoteAction> action;
        const char* err; // "" : nothing refused
    };
    // Slots are tried at 1 and 9 and refused at 0 and 10, pages are accepted up to 8 and refused
    // at 0 and 9. The page rows name their members so that the number lands in page and not in the
    // second member, where the slot number goes. The same option given twice counts as two
    // actions, even with different slots.
    const Case cases[] = {
        {{"--press", "3"}, RemoteAction{Kind::Press, 3}, ""},
        {{"--press=9"}, RemoteAction{Kind::Press, 9}, ""},
        {{"--fade", "1"}, RemoteAction{Kind::Fade, 1}, ""},
        {{"--fade-all"}, RemoteAction{Kind::FadeAll}, ""},
        {{"--stop-all"}, RemoteAction{Kind::StopAll}, ""},
        {{"--volume"}, RemoteAction{Kind::ToggleVolume}, ""},
        {{"--page", "2"}, RemoteAction{.kind = Kind::Page, .page = 2}, ""},
        {{"--page=8"}, RemoteAction{.kind = Kind::Page, .page = 8}, ""},
        {{"--page", "0"}, std::nullopt, "--page braucht eine Seitennummer von 1 bis 8."},
        {{"--page", "9"}, std::nullopt, "--page braucht eine Seitennummer von 1 bis 8."},
        {{"--page", "zwei"}, std::nullopt, "--page braucht eine Seitennummer"},
        {{"--page", "1", "--press", "1"}, std::nullopt, "Nur eine Aktion kann angegeben werden."},
        {{"--press", "0"}, std::nullopt, "--press braucht eine Slot-Nummer von 1 bis 9."},
        {{"--fade", "10"}, std::nullopt, "--fade braucht eine Slot-Nummer von 1 bis 9."},
        {{"--press", "x"}, std::nullopt, "--press braucht eine Slot-Nummer"},
        {{"--press"}, std::nullopt, "Nach '--press' fehlt ein Wert."},
        {{"--press", "1", "--fade", "2"}, std::nullopt, "Nur eine Aktion kann angegeben werden."},
        {{"--press", "1", "--press", "2"}, std::nullopt, "Nur eine Aktion kann angegeben werden."},
        {{"--volume", "--stop-all"}, std::nullopt, "Nur eine Aktion kann angegeben werden."},
        // An action opens nothing: a file beside it is refused, never dropped unseen.
        {{"--press", "2", "file.lst"}, std::nullopt, "Eine Aktion wird allein angegeben, ohne Dateien."},
        {{"show.kshow", "--page", "2"}, std::nullopt, "Eine Aktion wird allein angegeben, ohne Dateien."},
        {{"--stop-all", "a.lst", "b.lst"}, std::nullopt, "Eine Aktion wird allein angegeben, ohne Dateien."},
    };
    for (const Case& c : cases) {
        // The rows have no name, so the joined arguments identify a failing one.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine result = parseCommandLine(QStringList{"/usr/bin/klangor"} + c.arguments);
        EXPECT_EQ(result.action, c.action);
        if (*c.err == '\0') {
            // An accepted action leaves the exit status unset: parsing only reports the action and
            // does not itself end the program.
            EXPECT_FALSE(result.exitStatus);
            EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        } else {
            EXPECT_EQ(result.exitStatus, 2);
            EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.err))) << result.err.toStdString();
        }
    }
}

// The usage and every error speak German only: none of the parser's English words slips through.
TEST(CommandLine, OneLanguageThroughout)
{
    const QStringList help = {"--help"};
    // The help, then one line for each kind of refusal: unknown option, missing value, unwanted
    // value, too many playlists.
    for (const QStringList& arguments : {help, {"--bogus"}, {"--remote-port"}, {"-h=1"}, QStringList(9, "a.lst")}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CommandLine result = parseCommandLine(QStringList{"klangor"} + arguments);
        // Help goes to standard output and refusals to standard error; joined, one search covers
        // both.
        const QString text = result.out + result.err;
        // The search is case-sensitive and by substring, so the German words do not trip it:
        // "Optionen" does not contain "Options", nor "Argumente" "Arguments".
        for (const char* english :
             {"Usage", "Options", "Arguments", "Unknown", "Missing", "Unexpected", "options]", "Displays", "FILE"}) {
            EXPECT_FALSE(text.contains(QString::fromLatin1(english))) << english << " in " << text.toStdString();
        }
        // These are sought after the refusals too, so each error must carry the full usage with
        // it.
        for (const char* german :
             {"Aufruf: klangor [Optionen] [PLAYLIST.lst]", "\nOptionen:\n", "\nArgumente:\n", "--remote-key <DATEI>"}) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(german))) << german << " not in " << text.toStdString();
        }
    }
}

// Rows that must be accepted; the refused ports are tried in a loop of their own.
struct RemoteCase
{
    const char* name;
    QStringList arguments;
    bool remote;
    // Expected even with the remote off, where it is the default 8765.
    quint16 port;
    QString keyFile;
    // On unless --no-osc is given, so only that row names it.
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
    // 0 and 65535 lie just outside the accepted range. 70000 does not fit 16 bits and would wrap
    // to 4464, a usable port, if it were cut down before the check; -1 would likewise become
    // 65535.
    for (const char* port : {"0", "65535", "70000", "-1", "acht", ""}) {
        SCOPED_TRACE(port);
        // Written with = so that the empty text and -1 arrive as this option's value within a
        // single argument.
        const CommandLine result
            = parseCommandLine({"klangor", "--remote", QStringLiteral("--remote-port=") + QString::fromLatin1(port)});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_TRUE(result.err.contains(QStringLiteral("--remote-port"))) << result.err.toStdString();
    }
}

} // namespace
