#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Klangor, der Jingle-Player für den Touch-Bildschirm."));
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version of our own: Qt's describe themselves in English and offer a --help-all with Qt's options,
    // which this program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Versionsnummer."));
    parser.addOptions({help, version});
    const QCommandLineOption remote(QStringLiteral("remote"),
                                    QStringLiteral("Fernbedienung im Netz: Seite für Tablets (TCP) und OSC (UDP)."));
    const QCommandLineOption remotePort(
        QStringLiteral("remote-port"),
        QStringLiteral("TCP-Port der Seite (Standard %1); OSC hört auf dem nächsten Port.")
            .arg(CommandLine().remotePort),
        QStringLiteral("N"));
    const QCommandLineOption remoteKey(QStringLiteral("remote-key"),
                                       QStringLiteral("Datei mit dem Zugangsschlüssel (sonst bei jedem Start neu)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption noOsc(QStringLiteral("no-osc"), QStringLiteral("Mit --remote nur die Seite, ohne OSC."));
    parser.addOptions({remote, remotePort, remoteKey, noOsc});
    parser.addPositionalArgument(QStringLiteral("PLAYLIST.lst"),
                                 QStringLiteral("Playliste, die nach den Standard-Jingles geladen wird."),
                                 QStringLiteral("[PLAYLIST.lst]"));

    // The parser names the program only once the application object exists, which is not the case yet.
    const QString usage
        = parser.helpText().replace(QStringLiteral("<executable_name>"), QFileInfo(arguments.value(0)).fileName());
    CommandLine result;
    QString error;
    const bool parsed = parser.parse(arguments);
    bool portOk = false;
    const uint port = parser.value(remotePort).toUInt(&portOk);
    if (!parsed) {
        error = parser.errorText();
    } else if (parser.positionalArguments().size() > 1) {
        error = QStringLiteral("Nur eine Playliste kann angegeben werden.");
    } else if (parser.isSet(remotePort) && (!portOk || port == 0 || port >= 65535)) {
        // OSC takes the port after the page's, so the last port is not offered.
        error = QStringLiteral("--remote-port braucht eine Zahl von 1 bis 65534.");
    }
    if (!error.isEmpty()) {
        result.exitStatus = 2;
        result.err = error + QStringLiteral("\n\n") + usage;
    } else if (parser.isSet(help)) {
        result.exitStatus = 0;
        result.out = usage;
    } else if (parser.isSet(version)) {
        result.exitStatus = 0;
        result.out = QStringLiteral("Klangor ") + QCoreApplication::applicationVersion() + u'\n';
    } else {
        result.playlist = parser.positionalArguments().value(0);
        result.remote = parser.isSet(remote);
        if (parser.isSet(remotePort)) {
            result.remotePort = quint16(port);
        }
        result.remoteKeyFile = parser.value(remoteKey);
        result.osc = !parser.isSet(noOsc);
    }
    return result;
}
