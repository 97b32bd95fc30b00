#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Klangor, der Jingle-Player für den Touch-Bildschirm."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PLAYLIST.lst"),
                                 QStringLiteral("Playliste, die nach den Standard-Jingles geladen wird."),
                                 QStringLiteral("[PLAYLIST.lst]"));

    // The parser names the program only once the application object exists, which is not the case yet.
    const QString usage
        = parser.helpText().replace(QStringLiteral("<executable_name>"), QFileInfo(arguments.value(0)).fileName());
    CommandLine result;
    QString error;
    if (!parser.parse(arguments)) {
        error = parser.errorText();
    } else if (parser.positionalArguments().size() > 1) {
        error = QStringLiteral("Nur eine Playliste kann angegeben werden.");
    }
    if (!error.isEmpty()) {
        result.exitStatus = 2;
        result.err = error + QStringLiteral("\n\n") + usage;
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.exitStatus = 0;
        result.out = usage;
    } else if (parser.isSet(version)) {
        result.exitStatus = 0;
        result.out = QStringLiteral("Klangor ") + QCoreApplication::applicationVersion() + u'\n';
    } else {
        result.playlist = parser.positionalArguments().value(0);
    }
    return result;
}
