/*
 * Turns the program's arguments into a CommandLine that main can act on without asking the parser
 * again. The options are declared once and serve both Qt's parser and a German usage text built
 * from the same objects. After parsing, the action options are counted and their numbers checked,
 * then one chain of tests settles on a single error. An error, help or version sets exitStatus and
 * a text, and otherwise files and remote settings are filled in. Nothing here prints, exits or
 * needs an application object, so main can call it first and do the output itself.
 */
#include "app/commandline.h"

#include "playlist/filekind.h"
#include "playlist/showfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace {

// Qt's parser describes its errors and its help in English only (its German texts come with the application object,
// which does not exist yet): the usage and the errors are written here, in German like the rest of the program.
QString usageText(const QString& program, const QList<QCommandLineOption>& options, const QString& description)
{
    const QString playlist = QStringLiteral("PLAYLIST.lst");
    const QString show = QStringLiteral("SHOW.kshow");
    QList<std::pair<QString, QString>> rows;
    for (const QCommandLineOption& option : options) {
        QStringList names;
        for (const QString& name : option.names()) {
            // One-letter names get one dash and longer ones two, so help is listed as "-h,
            // --help".
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        }
        QString left = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty()) {
            left += QStringLiteral(" <") + option.valueName() + u'>';
        }
        rows.append({left, option.description()});
    }
    const std::array<std::pair<QString, QString>, 2> arguments{{
        {playlist, description},
        {show, QStringLiteral("Show: ihre Seiten mit ihren Playlisten. Mehrere Playlisten: eine Seite je Playliste.")},
    }};
    // Starts from the show argument's name and grows to the longest option. With the present
    // options that is "--remote-key <DATEI>", 20 characters, so the descriptions begin after 24:
    // two of indent, 20 of name and two of gap.
    qsizetype width = arguments[1].first.size();
    for (const auto& row : rows) {
        width = std::max(width, row.first.size());
    }
    auto line = [width](const std::pair<QString, QString>& row) {
        return QStringLiteral("  ") + row.first.leftJustified(width + 2) + row.second + u'\n';
    };
    const QString indent = QString(program.size() + 8, u' ');
    QString text = QStringLiteral("Aufruf: ") + program + QStringLiteral(" [Optionen] [") + playlist
        + QStringLiteral("]\n") + indent + QStringLiteral("[Optionen] ") + playlist + u' ' + playlist
        + QStringLiteral(" …\n") + indent + QStringLiteral("[Optionen] ") + show
        + QStringLiteral("\nKlangor, der Jingle-Player für den Touch-Bildschirm.\n\nOptionen:\n");
    for (const auto& row : rows) {
        text += line(row);
    }
    return text + QStringLiteral("\nArgumente:\n") + line(arguments[0]) + line(arguments[1]);
}

QString quotedNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names) {
        quoted << u'\'' + name + u'\'';
    }
    return quoted.join(QStringLiteral(", "));
}

// The parser's error, in German: an unknown option by its name, a value missing or too many by the option's.
QString parseError(const QCommandLineParser& parser)
{
    // Asked before the error text, since the parser gives unknown options as a list of names and
    // no wording has to be matched for them.
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1) {
        return QStringLiteral("Unbekannte Option %1.").arg(quotedNames(unknown));
    }
    if (unknown.size() > 1) {
        return QStringLiteral("Unbekannte Optionen: %1.").arg(quotedNames(unknown));
    }
    // The parser's own words, matched to say the same in German.
    static const std::array<std::pair<const char*, const char*>, 2> valueErrors{{
        {"Missing value after '%1'.", "Nach '%1' fehlt ein Wert."},
        {"Unexpected value after '%1'.", "Die Option '%1' nimmt keinen Wert."},
    }};
    const QString error = parser.errorText();
    for (const auto& [english, german] : valueErrors) {
        // Cutting the English pattern at %1 leaves the text before and after the name. For
        // "Missing value after '--press'." these are 21 and 2 characters long, so the middle 7 of
        // 30, "--press", go into the German sentence. The size test demands at least one character
        // between them. Wording that matches neither pattern falls through to the general sentence
        // below.
        const QStringList around = QString::fromLatin1(english).split(QStringLiteral("%1"));
        if (error.size() > around[0].size() + around[1].size() && error.startsWith(around[0])
            && error.endsWith(around[1])) {
            return QString::fromUtf8(german).arg(
                error.mid(around[0].size(), error.size() - around[0].size() - around[1].size()));
        }
    }
    return QStringLiteral("Die Befehlszeile ist ungültig.");
}

bool isShowFile(const QString& path)
{
    return fileKindOf(path) == FileKind::Show;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version of our own: Qt's offer a --help-all with Qt's options, which this program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Versionsnummer."));
    parser.addOptions({help, version});
    const QCommandLineOption remote(QStringLiteral("remote"),
                                    QStringLiteral("Fernbedienung im Netz: Seite für Tablets (TCP) und OSC (UDP)."));
    // The default shown is read from a fresh CommandLine, so the help text follows the header when
    // the default port changes there.
    const QCommandLineOption remotePort(
        QStringLiteral("remote-port"),
        QStringLiteral("TCP-Port der Seite (Standard %1); OSC hört auf dem nächsten Port.")
            .arg(CommandLine().remotePort),
        QStringLiteral("N"));
    const QCommandLineOption remoteKey(QStringLiteral("remote-key"),
                                       QStringLiteral("Datei mit dem Zugangsschlüssel (sonst bei jedem Start neu)."),
                                       QStringLiteral("DATEI"));
    const QCommandLineOption noOsc(QStringLiteral("no-osc"), QStringLiteral("Mit --remote nur die Seite, ohne OSC."));
    parser.addOptions({remote, remotePort, remoteKey, noOsc});
    // The actions for the running console, as the desktop's shortcuts, a pedal or a Stream Deck give them.
    const QCommandLineOption press(
        QStringLiteral("press"), QStringLiteral("Drückt im laufenden Klangor die Taste von Slot N (Start oder Stopp)."),
        QStringLiteral("N"));
    const QCommandLineOption fade(QStringLiteral("fade"), QStringLiteral("Blendet im laufenden Klangor Slot N aus."),
                                  QStringLiteral("N"));
    const QCommandLineOption fadeAll(QStringLiteral("fade-all"),
                                     QStringLiteral("Blendet im laufenden Klangor alle spielenden Slots aus."));
    const QCommandLineOption stopAll(QStringLiteral("stop-all"),
                                     QStringLiteral("Stoppt im laufenden Klangor alles sofort."));
    const QCommandLineOption volume(QStringLiteral("volume"),
                                    QStringLiteral("Schaltet im laufenden Klangor die Lautstärke um."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Zeigt im laufenden Klangor Seite N."),
                                  QStringLiteral("N"));
    parser.addOptions({press, fade, fadeAll, stopAll, volume, page});

    // Built before parsing because an error needs it as much as --help does. The list sets the
    // order of the help's rows and is separate from the addOptions calls: an option added to one
    // of them alone would work unlisted or be listed and refused.
    const QString usage
        = usageText(QFileInfo(arguments.value(0)).fileName(),
                    {help, version, remote, remotePort, remoteKey, noOsc, press, fade, fadeAll, stopAll, volume, page},
                    QStringLiteral("Playliste, die nach den Standard-Jingles geladen wird."));
    CommandLine result;
    QString error;
    // parse() hands a failure back as false, where process() would print its own message and end
    // the program.
    const bool parsed = parser.parse(arguments);
    bool portOk = false;
    // Without --remote-port the value is empty and portOk stays false, which is why the checks
    // below look at both only when the option is set.
    const uint port = parser.value(remotePort).toUInt(&portOk);
    using Kind = RemoteAction::Kind;
    const std::array<std::pair<const QCommandLineOption*, Kind>, 6> actionOptions{{
        {&press, Kind::Press},
        {&fade, Kind::Fade},
        {&fadeAll, Kind::FadeAll},
        {&stopAll, Kind::StopAll},
        {&volume, Kind::ToggleVolume},
        {&page, Kind::Page},
    }};
    int actions = 0;
    for (const auto& [option, kind] : actionOptions) {
        if (parsed && parser.isSet(*option)) {
            // An option with a value counts once for each time it is given, so "--press 3 --press
            // 4" makes 2 and is refused below. A plain switch has no values and adds 1, however
            // often it is repeated.
            actions += int(parser.values(*option).size()) + (option->valueName().isEmpty() ? 1 : 0);
            result.action = RemoteAction{kind};
            if (!option->valueName().isEmpty()) {
                // The number of a slot, or of a page for --page.
                const bool ofPage = kind == Kind::Page;
                const int highest = ofPage ? remotePageCount : remoteSlotCount;
                bool numberOk = false;
                const int number = parser.value(*option).toInt(&numberOk);
                (ofPage ? result.action->page : result.action->slot) = number;
                // Text that is no number converts to 0 with numberOk false. The bad number is
                // already in the action by now, but the error set here makes the end of the
                // function drop that action.
                if (!numberOk || number < 1 || number > highest) {
                    error = QStringLiteral("--%1 braucht eine %2 von 1 bis %3.")
                                .arg(option->names().constFirst(),
                                     ofPage ? QStringLiteral("Seitennummer") : QStringLiteral("Slot-Nummer"))
                                .arg(highest);
                }
            }
        }
    }
    // The first test that holds wins and replaces a slot or page error from the loop: "--press 0
    // show.kshow" is told that an action stands alone, not that 0 is out of range. The `files`
    // declared in the second condition stays in scope for the branches after it.
    if (!parsed) {
        error = parseError(parser);
    } else if (const QStringList files = parser.positionalArguments();
               files.size() > 1 && std::any_of(files.begin(), files.end(), isShowFile)) {
        error = QStringLiteral("Eine Show wird allein angegeben, ohne weitere Dateien.");
    } else if (files.size() > showfile::maxPages) {
        error
            = QStringLiteral("Höchstens %1 Playlisten können angegeben werden, eine je Seite.").arg(showfile::maxPages);
    } else if (parser.isSet(remotePort) && (!portOk || port == 0 || port >= 65535)) {
        // OSC takes the port after the page's, so the last port is not offered.
        error = QStringLiteral("--remote-port braucht eine Zahl von 1 bis 65534.");
    } else if (actions > 1) {
        error = QStringLiteral("Nur eine Aktion kann angegeben werden.");
    } else if (actions > 0 && !parser.positionalArguments().isEmpty()) {
        // An action goes to the console that runs and opens nothing: a file beside it would be dropped unseen.
        error = QStringLiteral("Eine Aktion wird allein angegeben, ohne Dateien.");
    }
    if (!error.isEmpty()) {
        // The loop may have filled in an action before the error was found, and a refused command
        // line must not carry one.
        result.action.reset();
        result.exitStatus = 2;
        result.err = error + QStringLiteral("\n\n") + usage;
    } else if (parser.isSet(help)) {
        // Reached only without an error, so --help beside an unknown option still ends with status
        // 2. An action given along with --help stays in the result, but main looks at exitStatus
        // first and returns before handing it over.
        result.exitStatus = 0;
        result.out = usage;
    } else if (parser.isSet(version)) {
        result.exitStatus = 0;
        // The version is the one main sets through QCoreApplication's static setter, which must
        // happen before this function is called.
        result.out = QStringLiteral("Klangor ") + QCoreApplication::applicationVersion() + u'\n';
    } else {
        result.files = parser.positionalArguments();
        result.remote = parser.isSet(remote);
        if (parser.isSet(remotePort)) {
            // The check above has limited the port to 1 to 65534, so the narrowing to 16 bits
            // loses nothing and the port after it still exists for OSC.
            result.remotePort = quint16(port);
        }
        result.remoteKeyFile = parser.value(remoteKey);
        result.osc = !parser.isSet(noOsc);
    }
    return result;
}
