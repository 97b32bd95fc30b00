// Klangor: a touch-screen jingle player. Reads its command line, creates the six windows once each, in their fixed
// order, loads a playlist named on the command line, shows the main window and runs until the main window closes.
#include "commandline.h"
#include "fonts.h"
#include "jingleconsole.h"
#include "remote.h"
#include "tform1.h"
#include "tform10.h"
#include "tform2.h"
#include "tform3.h"
#include "tform4.h"
#include "tform5.h"
#include "toolkittranslations.h"

#include <QApplication>
#include <cstdio>
#include <klangor/audio/engine.h>
#include <klangor/version.h>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("klangor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KLANGOR_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine commandLine = parseCommandLine(arguments);
    std::fputs(commandLine.out.toLocal8Bit().constData(), stdout);
    std::fputs(commandLine.err.toLocal8Bit().constData(), stderr);
    if (commandLine.exitStatus) {
        return *commandLine.exitStatus;
    }

    // The windows are laid out in pixels for one touch screen, with fonts in pixels: they do not grow with the
    // desktop's text size or scale factor.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    QApplication app(argc, argv);
    // Desktops match the program's windows to its menu entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(KLANGOR_APP_ID));
    installToolkitTranslations();
    // Other windows (settings, info) may still be open when the main window closes: its closing alone ends the
    // program.
    QApplication::setQuitOnLastWindowClosed(false);
    registerFallbackFonts();

    const std::unique_ptr<klangor::audio::Engine> engine = klangor::audio::createEngine();
    // Outlives the windows that view it. Files are loaded off the window's thread: a slow medium never freezes it.
    JingleConsole console(*engine);
    console.setBackgroundLoads(true);

    // The confirmation, info and help windows are children of the main window and live as long as it does. The error
    // box is needed while the main window is still being created, so it may come into being then; it is Form10 either
    // way.
    TForm10* Form10 = nullptr;
    auto errorBox = [&Form10](TForm1& mainWindow) -> TForm10& {
        if (!Form10) {
            Form10 = new TForm10(&mainWindow);
        }
        return *Form10;
    };
    TForm1 Form1(console, errorBox);
    if (Form1.startupFailed()) {
        return 0;
    }
    errorBox(Form1);
    const auto Form2 = std::make_unique<TForm2>(console, &Form1);
    auto* Form3 = new TForm3(&Form1);
    auto* Form4 = new TForm4(&Form1);
    auto* Form5 = new TForm5(&Form1);
    Form2->setWindows(Form10, Form3, Form4, Form5);
    Form1.setSettingsWindow(Form2.get());

    // Loaded once both windows that show the slots exist; a playlist that cannot be read leaves the default jingles.
    if (!commandLine.playlist.isEmpty()) {
        QString message;
        if (!console.loadPlaylist(commandLine.playlist, &message)) {
            console.report(message);
        }
    }

    // The remote acts on the console only, so it may start once the console has its slots; without --remote nothing
    // listens.
    std::unique_ptr<Remote> remote;
    if (commandLine.remote) {
        QString out;
        QString err;
        remote = Remote::start(console, commandLine.remotePort, commandLine.remoteKeyFile, &out, &err);
        // The player goes on without its remote: the operator at the screen still needs it.
        if (!remote) {
            std::fprintf(stderr, "%s\n", qPrintable(err));
        }
        std::fputs(qPrintable(out), stdout);
        std::fflush(stdout);
    }

    QObject::connect(&Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    Form1.show();
    QApplication::exec();
    return 0;
}
