// The power-off backend against python-dbusmock's logind template, on a private bus that this test starts and
// points the process's system bus at. The test checks that it talks to that bus before anything is sent, so it
// can never reach the machine's real logind.
#include "dialogs/qtprinters.h"
#include "dialogs/tform5.h"
#include "support/scripteddialogs.h"
#include "widgets/glyphbutton.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
constexpr int startUpLimitMs = 20000;

bool isMachineSystemBus(const QString& address)
{
    return address.isEmpty() || address.contains(QLatin1String("/run/dbus/system_bus_socket"));
}

// The private bus: a dbus-daemon of our own, started once for the test program.
class PrivateBus : public ::testing::Environment
{
public:
    static QString address;

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Debian's session configuration, listening in a folder of our own; it offers no logind to activate.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--address=unix:dir=") + m_dir.path(),
                        QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        ASSERT_TRUE(m_daemon.waitForStarted(startUpLimitMs)) << m_daemon.errorString().toStdString();
        // The address line is the daemon's sign that it listens; reading it blocks until then (bounded).
        const QDeadlineTimer deadline(startUpLimitMs);
        while (!m_daemon.canReadLine() && !deadline.hasExpired()) {
            m_daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (isMachineSystemBus(address)) {
            std::fprintf(stderr, "refusing to run against the bus at '%s'\n", qPrintable(address));
            std::abort();
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        // The program's system bus must be this one: the daemon's id seen through both connections agrees.
        const QDBusConnection own = testBus();
        ASSERT_TRUE(own.isConnected()) << own.lastError().message().toStdString();
        const QDBusReply<QString> ownId = own.interface()->call(QStringLiteral("GetId"));
        const QDBusReply<QString> systemId = QDBusConnection::systemBus().interface()->call(QStringLiteral("GetId"));
        if (!ownId.isValid() || ownId.value() != systemId.value()) {
            std::fprintf(stderr, "the system bus is not the private test bus; refusing to run\n");
            std::abort();
        }
    }

    void TearDown() override
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(startUpLimitMs);
    }

    static QDBusConnection testBus()
    {
        return QDBusConnection::connectToBus(address, QStringLiteral("klangor-logind-test"));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

QString PrivateBus::address;

const auto* const privateBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

struct MockCall
{
    QString method;
    QVariantList arguments;
};

bool isLogindOnTheBus()
{
    return PrivateBus::testBus().interface()->isServiceRegistered(logind).value();
}

QDBusMessage callMock(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(logind, logindPath, mockInterface, method);
    call.setArguments(arguments);
    return PrivateBus::testBus().call(call);
}

std::vector<MockCall> mockCalls()
{
    const QDBusMessage reply = callMock(QStringLiteral("GetCalls"));
    std::vector<MockCall> calls;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << reply.errorMessage().toStdString();
        return calls;
    }
    const auto log = reply.arguments().at(0).value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        quint64 timestamp = 0;
        MockCall call;
        log.beginStructure();
        log >> timestamp >> call.method >> call.arguments;
        log.endStructure();
        calls.push_back(call);
    }
    log.endArray();
    return calls;
}

std::vector<QString> methodsOf(const std::vector<MockCall>& calls)
{
    std::vector<QString> methods;
    for (const MockCall& call : calls) {
        methods.push_back(call.method);
    }
    return methods;
}

// logind as python-dbusmock plays it, started once for the suite; each test tells it how to answer.
class Logind : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(isLogindOnTheBus());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), PrivateBus::address);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), PrivateBus::address);
        s_mock = std::make_unique<QProcess>();
        s_mock->setProcessEnvironment(environment);
        // Debian's python3-dbusmock belongs to the system's interpreter, which need not be the first on PATH.
        s_mock->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                       QStringLiteral("--template"), QStringLiteral("logind")});
        ASSERT_TRUE(s_mock->waitForStarted(startUpLimitMs)) << s_mock->errorString().toStdString();
        const QDeadlineTimer deadline(startUpLimitMs);
        while (!isLogindOnTheBus() && s_mock->state() == QProcess::Running && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(isLogindOnTheBus()) << s_mock->readAllStandardError().toStdString();
    }

    static void TearDownTestSuite()
    {
        s_mock->terminate();
        s_mock->waitForFinished(startUpLimitMs);
        s_mock.reset();
        // The bus drops the name when it notices the mock gone; the next suite may expect no logind.
        const QDeadlineTimer deadline(startUpLimitMs);
        while (isLogindOnTheBus() && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
    }

    // Replaces one of the mock's logind methods; `code` is Python run by the mock.
    static void answer(const QString& method, const QString& inSignature, const QString& outSignature,
                       const QString& code)
    {
        const QDBusMessage reply
            = callMock(QStringLiteral("AddMethod"), {managerInterface, method, inSignature, outSignature, code});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    void SetUp() override { ASSERT_EQ(callMock(QStringLiteral("ClearCalls")).type(), QDBusMessage::ReplyMessage); }

    static std::unique_ptr<QProcess> s_mock;
};

std::unique_ptr<QProcess> Logind::s_mock;

struct PressCase
{
    std::string name;
    QString canPowerOff; // Python code run for CanPowerOff
    QString powerOff; // Python code run for PowerOff
    std::vector<QString> methods;
    std::vector<QString> messages;
};

class LogindPress : public Logind, public ::testing::WithParamInterface<PressCase>
{
};

// The shutdown confirmation's "ja", with the program's real backend.
TEST_P(LogindPress, JaAsksLogindAndShowsItsAnswer)
{
    const PressCase& c = GetParam();
    answer(QStringLiteral("CanPowerOff"), QString(), QStringLiteral("s"), c.canPowerOff);
    answer(QStringLiteral("PowerOff"), QStringLiteral("b"), QString(), c.powerOff);
    ScriptedDialogs dialogs;
    ScopedDialogSeam seam(dialogs);
    QWidget mainWindow;
    TForm5 form5(&mainWindow);

    QTest::mouseClick(form5.BitBtn2, Qt::LeftButton);

    const std::vector<MockCall> calls = mockCalls();
    EXPECT_EQ(methodsOf(calls), c.methods);
    for (const MockCall& call : calls) {
        if (call.method == QLatin1String("PowerOff")) {
            EXPECT_EQ(call.arguments, QVariantList{true}); // polkit may ask the operator
        }
    }
    std::vector<QString> shown;
    for (const auto& message : dialogs.messages()) {
        shown.push_back(message.text);
    }
    EXPECT_EQ(shown, c.messages);
}

const QString noCode;
const QString refuse = QStringLiteral(
    "raise dbus.exceptions.DBusException('Anmeldung abgebrochen.', name='org.freedesktop.DBus.Error.AccessDenied')");
const QString needsPassword = QStringLiteral("raise dbus.exceptions.DBusException('Passwort nötig.', "
                                             "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')");
const QString fail
    = QStringLiteral("raise dbus.exceptions.DBusException('kaputt', name='org.freedesktop.login1.Fehler')");
const QString canPowerOff = QStringLiteral("CanPowerOff");
const QString powerOff = QStringLiteral("PowerOff");
const QString notAllowed = QStringLiteral("Der Benutzer darf den PC nicht herunterfahren");

INSTANTIATE_TEST_SUITE_P(
    Answers, LogindPress,
    ::testing::Values(PressCase{"Yes", "ret = 'yes'", noCode, {canPowerOff, powerOff}, {}},
                      PressCase{"Challenge", "ret = 'challenge'", noCode, {canPowerOff, powerOff}, {}},
                      PressCase{"No", "ret = 'no'", noCode, {canPowerOff}, {notAllowed}},
                      PressCase{"NotApplicable", "ret = 'na'", noCode, {canPowerOff}, {notAllowed}},
                      PressCase{"PowerOffRefused",
                                "ret = 'yes'",
                                refuse,
                                {canPowerOff, powerOff},
                                {"Der Anmeldedienst (systemd-logind) verweigert das Herunterfahren: "
                                 "Anmeldung abgebrochen"}},
                      PressCase{"PasswordNeeded",
                                "ret = 'challenge'",
                                needsPassword,
                                {canPowerOff, powerOff},
                                {"Der Anmeldedienst (systemd-logind) verweigert das Herunterfahren: Passwort nötig"}},
                      PressCase{"CanPowerOffFails",
                                fail,
                                noCode,
                                {canPowerOff},
                                {"Der Anmeldedienst (systemd-logind) meldet einen Fehler: kaputt"}}),
    [](const auto& info) { return info.param.name; });

// With no logind on the bus the operator learns that, with D-Bus's own words.
TEST(LogindMissing, JaReportsTheServiceUnreachable)
{
    ASSERT_FALSE(isLogindOnTheBus());
    ScriptedDialogs dialogs;
    ScopedDialogSeam seam(dialogs);
    QWidget mainWindow;
    TForm5 form5(&mainWindow);

    QTest::mouseClick(form5.BitBtn2, Qt::LeftButton);

    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString text = dialogs.messages().front().text;
    const QString prefix = QStringLiteral("Der Anmeldedienst (systemd-logind) ist nicht erreichbar: ");
    EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
    EXPECT_GT(text.size(), prefix.size()) << "the D-Bus message is missing";
    EXPECT_FALSE(text.endsWith(u'.'));
}

} // namespace
