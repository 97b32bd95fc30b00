// klangor --press N and the other actions, as the real program runs them: handed to the running console over the
// single-instance channel with status 0, or status 1 and one German line when no Klangor runs, which is never started
// for it.
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CommandLineAction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(environment);
        program.setProgram(QStringLiteral(KLANGOR_BINARY));
    }

    // The name the program gives its instance on `display`.
    QString instanceName() const
    {
        const QByteArray saved = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", display.toLatin1());
        qunsetenv("WAYLAND_DISPLAY");
        const QString name = SingleInstance::name();
        qputenv("DISPLAY", saved);
        if (!wayland.isNull()) {
            qputenv("WAYLAND_DISPLAY", wayland);
        }
        return name;
    }

    // Runs the program with `arguments` while this test serves the events of a running instance.
    int run(const QStringList& arguments)
    {
        program.setArguments(arguments);
        program.start();
        EXPECT_TRUE(program.waitForStarted());
        for (int i = 0; i < 200 && program.state() != QProcess::NotRunning; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            program.waitForFinished(25);
        }
        EXPECT_EQ(program.state(), QProcess::NotRunning);
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    QTemporaryDir runtime;
    const QString display = QStringLiteral(":klangor-action-test");
    QProcess program;
};

TEST_F(CommandLineAction, EachActionReachesTheRunningConsoleAndEndsWithZero)
{
    SingleInstance running(runtime.path(), instanceName());
    ASSERT_TRUE(running.claim());
    std::vector<RemoteAction> requested;
    QObject::connect(&running, &SingleInstance::actionRequested,
                     [&requested](const RemoteAction& action) { requested.push_back(action); });
    using Kind = RemoteAction::Kind;
    const std::pair<QStringList, RemoteAction> cases[] = {
        {{"--press", "3"}, {Kind::Press, 3}}, {{"--fade", "2"}, {Kind::Fade, 2}},
        {{"--fade-all"}, {Kind::FadeAll}},    {{"--stop-all"}, {Kind::StopAll}},
        {{"--volume"}, {Kind::ToggleVolume}}, {{"--page", "3"}, {.kind = Kind::Page, .page = 3}},
    };
    for (const auto& [arguments, action] : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        requested.clear();
        EXPECT_EQ(run(arguments), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(requested, std::vector<RemoteAction>{action});
        EXPECT_TRUE(program.readAllStandardError().isEmpty());
    }
}

TEST_F(CommandLineAction, WithNoKlangorRunningItSaysSoAndStartsNone)
{
    EXPECT_EQ(run({"--press", "1"}), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(err, QStringLiteral("Klangor läuft auf diesem Bildschirm nicht; die Aktion wurde nicht ausgeführt.\n"));
    // No instance took the lock or opened a socket.
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
