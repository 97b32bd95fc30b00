// Klangor: a touch-screen jingle player. Reads its command line, creates the six windows once each, in their fixed
// order, loads a playlist named on the command line, shows the main window and runs until the main window closes.
#include "app/asrunfeed.h"
#include "app/assignmentkeeper.h"
#include "app/commandline.h"
#include "app/quitsignals.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "asrun/asrunlog.h"
#include "asrun/recoverystore.h"
#include "audio/engine/engine.h"
#include "config/programsettings.h"
#include "console/jingleconsole.h"
#include "dialogs/tform10.h"
#include "dialogs/tform3.h"
#include "dialogs/tform4.h"
#include "dialogs/tform5.h"
#include "mainwindow/tform1.h"
#include "midi/midicontrol.h"
#include "midi/midiwindow.h"
#include "remote/applyaction.h"
#include "remote/remote.h"
#include "report/treportform.h"
#include "settings/tform2.h"
#include "sound/tsoundform.h"
#include "version/version.h"
#include "widgets/dialogseam.h"
#include "widgets/fonts.h"
#include "widgets/toolkittranslations.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// How long a second start waits for the running instance to take its playlist: that one may still be starting.
constexpr int handOverTimeoutMs = 10000;
// An action from the command line is for a console that runs: one that does not answer soon is not there for it.
constexpr int actionTimeoutMs = 2000;

// Where this user's instance keeps its lock and socket.
QString instanceFolder()
{
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtimeFolder.isEmpty() ? QDir::tempPath() : runtimeFolder;
}

// How long the program's end waits for the log's rows to reach their folder: a medium that does not answer by then
// keeps them in the journal for the next start, and the program ends all the same.
constexpr int quitWriteLimitMs = 500;

// How long a note stays on the main window. It waits for no touch: the show goes on under it.
constexpr int noteMs = 8000;

// A note across the foot of the main window that goes by itself.
void showNote(QWidget& window, const QString& text)
{
    auto* note = new QLabel(text, &window);
    note->setObjectName(QStringLiteral("note"));
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("background: #ffffe1; color: black; border: 2px solid black; font: bold 16px;"));
    note->setGeometry(0, window.height() - 48, window.width(), 48);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->show();
    QTimer::singleShot(noteMs, note, &QObject::deleteLater);
}

} // namespace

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
    // An action goes to the console that runs on this display, and never starts one: no window, no display needed.
    if (commandLine.action) {
        const QCoreApplication core(argc, argv);
        if (SingleInstance(instanceFolder()).handOverAction(*commandLine.action, actionTimeoutMs)) {
            return 0;
        }
        std::fputs("Klangor läuft auf diesem Bildschirm nicht; die Aktion wurde nicht ausgeführt.\n", stderr);
        return 1;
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

    // One console per user and display: a second start brings the running one to the front with its files.
    SingleInstance instance(instanceFolder());
    QStringList absoluteFiles;
    for (const QString& file : commandLine.files) {
        absoluteFiles.append(QFileInfo(file).absoluteFilePath());
    }
    switch (instance.claimOrHandOver(absoluteFiles, handOverTimeoutMs)) {
    case SingleInstance::Start::First:
        break;
    case SingleInstance::Start::HandedOver:
        return 0;
    case SingleInstance::Start::NotAnswering: {
        const QString failure = QStringLiteral("Klangor läuft auf diesem Bildschirm schon, antwortet aber nicht.");
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        // Started from a file manager or the menu, there is no terminal to read it in.
        DialogSeam::instance().showMessage(nullptr, failure);
        return 1;
    }
    }
    registerFallbackFonts();

    // A flood of connections to the remote must meet the server's own limits, not the desktop's soft limit.
    if (commandLine.remote) {
        raiseDescriptorLimit();
    }

    // Loudness measurements are kept in $XDG_CACHE_HOME/klangor/, so a playlist loaded again is measured at once. A
    // user without a home has no cache rather than one in the file system's root.
    const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const std::unique_ptr<klangor::audio::Engine> engine = klangor::audio::createEngine(
        {.loudnessCacheDir = cacheHome.isEmpty() ? std::string() : cacheHome.toStdString() + "/klangor"});
    // Outlives the windows that view it. Files are loaded and outputs opened off the window's thread: a slow medium
    // or a sound server that does not answer never freezes it.
    JingleConsole console(*engine);
    console.setBackgroundLoads(true);
    console.setBackgroundOpens(true);
    ProgramSettings settings;
    settings.attach(console);

    // What the last run left, when it did not end normally: read before this run keeps its own assignment.
    RecoveryStore recoveryStore(RecoveryStore::defaultPath());
    QString lastShowDamaged;
    const std::optional<recovery::Assignment> lastShow = recoveryStore.lastUncleanAssignment(&lastShowDamaged);

    // The as-run log hears of every play from the start on (the default jingles' tags included); the plays a crash
    // cut short are completed before the first new one. A log that cannot be written is reported, the show goes on.
    const LogSettings logSettings = settings.log();
    const QString logFolder = logSettings.folder.isEmpty() ? AsRunLog::defaultFolder() : logSettings.folder;
    std::unique_ptr<AsRunLog> asRunLog;
    std::unique_ptr<AsRunFeed> asRunFeed;
    if (logSettings.enabled) {
        // The journal beside the kept assignment: on the computer's own disk, whatever medium the log's folder is on.
        asRunLog = std::make_unique<AsRunLog>(
            logFolder, QFileInfo(RecoveryStore::defaultPath()).absolutePath() + u'/' + AsRunLog::journalName);
        asRunLog->completeInterrupted();
        asRunFeed = std::make_unique<AsRunFeed>(console, *asRunLog);
        QObject::connect(asRunLog.get(), &AsRunLog::writeFailed, &console, &JingleConsole::report);
    }

    // The confirmation, info and help windows are children of the main window and live as long as it does. The error
    // box is needed while the engine starts, before the other windows, so it may come into being then; it is Form10
    // either way.
    TForm10* Form10 = nullptr;
    auto errorBox = [&Form10](TForm1& mainWindow) -> TForm10& {
        if (!Form10) {
            Form10 = new TForm10(&mainWindow);
        }
        return *Form10;
    };
    TForm1 Form1(console);
    // The desktop's end of the session is "Klangor beenden" without its question.
    const QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &Form1, [&Form1] { Form1.close(); });
    if (!startUp(console, Form1, errorBox)) {
        return 0;
    }
    errorBox(Form1);
    // The quit confirmation tells of rows that would wait for the next start.
    if (asRunLog) {
        const auto noteWaiting
            = [Form10, logFolder](int rows) { Form10->setNote(AsRunLog::waitingText(rows, logFolder)); };
        noteWaiting(asRunLog->unwrittenRows());
        QObject::connect(asRunLog.get(), &AsRunLog::unwrittenChanged, Form10, noteWaiting);
    }
    const auto Form2 = std::make_unique<TForm2>(console, &Form1);
    auto* Form3 = new TForm3(&Form1);
    auto* Form4 = new TForm4(&Form1);
    auto* Form5 = new TForm5(&Form1);
    Form2->setWindows(Form10, Form3, Form4, Form5);
    const auto SoundForm = std::make_unique<TSoundForm>(console);
    Form2->setSoundWindow(SoundForm.get());
    // MIDI controllers; without a sequencer or server the program runs on and picks MIDI up when it appears.
    MidiControl midi(console, settings.path());
    midi.start();
    const auto midiWindow = std::make_unique<MidiWindow>(midi);
    Form2->setMidiWindow(midiWindow.get());
    // Every value of the settings file read so far that could not be used, told once in the program's report: a
    // start from the desktop's menu has no terminal for the lines on standard error.
    if (const QStringList unread = takeUnreadSettings(); !unread.isEmpty()) {
        console.report(unread.join(u'\n'));
    }
    // The log's files are read whether or not this run writes them.
    const auto ReportForm = std::make_unique<TReportForm>(logFolder);
    Form2->setReportWindow(ReportForm.get());
    Form1.setSettingsWindow(Form2.get());

    // An assignment that cannot be kept is reported once, and its return noted.
    QObject::connect(&recoveryStore, &RecoveryStore::keepingFailed, &console, &JingleConsole::report);
    QObject::connect(&recoveryStore, &RecoveryStore::keepingResumed, &Form1,
                     [&Form1](const QString& text) { showNote(Form1, text); });
    // Loaded once both windows that show the slots exist; a playlist that cannot be read leaves the default jingles.
    // What the command line names is the operator's choice for this start; otherwise the assignment of a run that did
    // not end normally comes back instead of the default jingles.
    AssignmentKeeper keeper(console, recoveryStore);
    if (!lastShowDamaged.isEmpty()) {
        console.report(lastShowDamaged);
    }
    if (!commandLine.files.isEmpty()) {
        QString message;
        if (!console.openFiles(commandLine.files, &message)) {
            console.report(message);
        }
    } else if (lastShow) {
        QString message;
        if (keeper.restore(*lastShow, &message)) {
            showNote(Form1, AssignmentKeeper::restoredNote);
        } else {
            console.report(message);
        }
    }
    keeper.keep();

    // The remote acts on the console only, so it may start once the console has its slots; without --remote nothing
    // listens.
    std::unique_ptr<Remote> remote;
    if (commandLine.remote) {
        QString out;
        QString err;
        remote = Remote::start(console, commandLine.remotePort, commandLine.remoteKeyFile, commandLine.osc, &out, &err);
        // The player goes on without its remote: the operator at the screen still needs it, and is told.
        if (!err.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(err));
            console.report(err);
        }
        std::fputs(qPrintable(out), stdout);
        std::fflush(stdout);
    }

    // The desktop's shortcuts: klangor --press 3 and the like, run as the remote's actions are.
    QObject::connect(&instance, &SingleInstance::actionRequested, &console,
                     [&console](const RemoteAction& action) { applyRemoteAction(console, action); });

    // A show dropped or handed over is read in the background: its folder not answering is said on the main window
    // too, where the operator looks.
    QObject::connect(&console, &JingleConsole::showNote, &Form1, [&Form1](const QString& text) {
        if (!text.isEmpty()) {
            showNote(Form1, text);
        }
    });

    // A playlist or a show from a second start is taken as if dropped on the window; several playlists replace the
    // show's pages, one page each, as on the command line.
    QObject::connect(&instance, &SingleInstance::startedAgain, &Form1, [&Form1, &console](const QStringList& files) {
        Form1.showNormal();
        Form1.raise();
        Form1.activateWindow();
        QString message;
        if (files.size() == 1) {
            message = console.drop(0, files);
        } else if (files.size() > 1 && console.openFiles(files, &message)) {
            message.clear();
        }
        if (!message.isEmpty()) {
            DialogSeam::instance().showReport(&Form1, message);
        }
    });

    QObject::connect(&Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    Form1.show();
    QApplication::exec();

    // The one end of the program, whatever asked for it: the sound stops at once, the plays under way get their rows
    // ("Programm beendet"), and nothing waits on the log's medium longer than quitWriteLimitMs. The lock and the
    // socket go once the journal and the kept assignment say how this run ended (a new start reads both), before the
    // windows, the remote and the engine are taken down.
    if (asRunLog) {
        asRunLog->endAll(asrun::EndReason::ProgramEnded);
    }
    console.stopAll();
    if (asRunLog) {
        asRunLog->finish(quitWriteLimitMs);
    }
    recoveryStore.endNormally();
    instance.release();
    return 0;
}
