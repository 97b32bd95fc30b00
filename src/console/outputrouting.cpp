#include "console/outputrouting.h"

#include "audio/bassladen.h"

#include <QLoggingCategory>
#include <algorithm>
#include <utility>

namespace audio = klangor::audio;

namespace {
Q_LOGGING_CATEGORY(lcOutput, "klangor.output")
} // namespace

OutputRouting::OutputRouting(audio::Engine& engine, EngineNews& news, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_news(news)
{
    connect(this, &OutputRouting::prelistenOutputOpened, this, &OutputRouting::takePrelistenOutput,
            Qt::QueuedConnection);
}

OutputRouting::~OutputRouting()
{
    if (m_opening.joinable()) {
        m_opening.join();
    }
    if (m_prelistenStream != 0) {
        m_engine.StreamFree(m_prelistenStream);
    }
}

void OutputRouting::setRememberedOutputs(const QString& hall, const QString& prelisten)
{
    m_hallOutput = hall;
    m_prelistenOutput = prelisten;
}

void OutputRouting::chooseAtStart()
{
    std::vector<audio::OutputInfo> listed;
    m_outputChoice = m_engine.GetOutputs(&listed);
    if (!m_outputChoice && m_engine.ErrorGetCode() == audio::ERROR_NOT_ANSWERING) {
        // A server that hangs is still the server: the remembered outputs hold until its list says otherwise.
        qCWarning(lcOutput) << "the sound server does not answer yet";
        m_outputChoice = true;
        m_awaitingServer = true;
    } else if (!m_outputChoice) {
        m_hallOutput.clear();
        m_prelistenOutput.clear();
        return;
    } else {
        takeOutputs(soundOutputs(listed));
        dropMissingRemembered();
    }
    m_engine.SetDeviceOutput(hallDevice, m_hallOutput.toUtf8().constData());
}

// A remembered output the server does not have is replaced by the default for this run, with a note. Says whether
// the hall's was.
bool OutputRouting::dropMissingRemembered()
{
    const auto missing = [this](const QString& name) {
        return !name.isEmpty() && std::none_of(m_outputs.begin(), m_outputs.end(), [&](const SoundOutput& output) {
            return output.name == name;
        });
    };
    const bool hallMissing = missing(m_hallOutput);
    if (hallMissing) {
        m_startNotes << QStringLiteral("Der gemerkte Saal-Ausgang „%1“ fehlt: der Saal spielt auf der Standardausgabe.")
                            .arg(m_hallOutput);
        m_hallOutput.clear();
    }
    if (missing(m_prelistenOutput)) {
        m_startNotes << QStringLiteral("Der gemerkte Vorhör-Ausgang „%1“ fehlt: es gilt die Standardausgabe.")
                            .arg(m_prelistenOutput);
        m_prelistenOutput.clear();
    }
    return hallMissing;
}

void OutputRouting::hallOpened(bool open)
{
    m_hallOpen = open;
    m_hallWorking = open && m_engine.DeviceIsWorking(hallDevice);
    m_hallWorkedOnce = m_hallWorking;
    openPrelistenOutput();
    Q_EMIT outputsChanged();
}

// The pre-listen output is opened once it is of use: the hall's is open and the two are apart. Until then (both on
// the default output, as at the first start) there is no second client of the server, and the hall shares the
// machine with nothing. Once opened it stays open, like every device.
void OutputRouting::openPrelistenOutput()
{
    // Without a list the server is away for now: opening would fail for that alone.
    if (!m_hallOpen || m_prelistenOpen || m_prelistenOpening || m_prelistenFailed || !outputsApart()
        || (m_outputChoice && m_outputs.isEmpty())) {
        return;
    }
    if (m_outputChoice) {
        // A choice made while the output opens reaches it all the same: the engine takes it when the open ends.
        m_engine.SetDeviceOutput(prelistenDevice, m_prelistenOutput.toUtf8().constData());
    }
    m_prelistenOpening = true;
    // The engine's error codes are the calling thread's: the one that opened tells its own.
    const auto open = [&engine = m_engine] {
        return engine.Init(prelistenDevice, 44100, 0, nullptr, nullptr) ? int(audio::OK) : engine.ErrorGetCode();
    };
    if (!m_backgroundOpens) {
        takePrelistenOutput(open());
        return;
    }
    if (m_opening.joinable()) {
        m_opening.join(); // an earlier open, whose result has been taken
    }
    m_opening = std::thread([this, open] { Q_EMIT prelistenOutputOpened(open()); });
}

void OutputRouting::takePrelistenOutput(int error)
{
    m_prelistenOpening = false;
    m_prelistenOpen = error == audio::OK;
    // Asked now, not on the opening thread: the device's news that it works may have come before this.
    m_prelistenWorking = m_prelistenOpen && m_engine.DeviceIsWorking(prelistenDevice);
    if (!m_prelistenOpen) {
        m_prelistenFailed = true;
        qCWarning(lcOutput) << "the pre-listen output could not be opened, error" << error;
    }
    Q_EMIT outputsChanged();
}

void OutputRouting::takeOutputs(const QList<SoundOutput>& outputs)
{
    if (!m_outputChoice) {
        return;
    }
    m_outputs = outputs;
    for (const SoundOutput& output : m_outputs) {
        m_knownDescriptions.insert(output.name, output.description);
    }
    if (!m_outputs.isEmpty()) {
        m_prelistenFailed = false; // a server is there again: the pre-listen output may open now
        if (std::exchange(m_awaitingServer, false) && dropMissingRemembered()) {
            m_engine.SetDeviceOutput(hallDevice, nullptr);
        }
    }
    checkPrelistenOutput();
    openPrelistenOutput();
    Q_EMIT outputsChanged();
}

// What `name` plays on: the output itself, or for the default the output that is the default now.
QString OutputRouting::effectiveOutput(const QString& name) const
{
    if (!name.isEmpty()) {
        return name;
    }
    const auto it = std::find_if(m_outputs.begin(), m_outputs.end(), [](const SoundOutput& o) { return o.isDefault; });
    return it != m_outputs.end() ? it->name : QString();
}

// The description of an output as last listed: one that has vanished since is still named as the operator knew it.
QString OutputRouting::outputDescription(const QString& name) const
{
    const auto it
        = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const SoundOutput& o) { return o.name == name; });
    if (it != m_outputs.end()) {
        return it->description;
    }
    return m_knownDescriptions.value(name, name);
}

const QString& OutputRouting::output(int device) const
{
    return device == prelistenDevice ? m_prelistenOutput : m_hallOutput;
}

// Where the outputs are not the server's to choose (tests' no-output devices), the two devices are apart anyway.
bool OutputRouting::outputsApart() const
{
    return !m_outputChoice || effectiveOutput(m_hallOutput) != effectiveOutput(m_prelistenOutput);
}

bool OutputRouting::prelistenAvailable() const
{
    return m_prelistenOpen && m_prelistenWorking && outputsApart();
}

// The hall's server took the connection at start and has not answered since.
bool OutputRouting::serverSilentSinceStart() const
{
    return m_awaitingServer || (m_hallOpen && !m_hallWorkedOnce);
}

// A pre-listen must never reach the hall: once both would play on one output (a choice, a new default), it ends.
void OutputRouting::checkPrelistenOutput()
{
    if (m_prelistenSlot != 0 && !prelistenAvailable()) {
        stopPrelisten();
    }
}

void OutputRouting::setOutput(int device, const QString& name)
{
    QString& chosen = device == prelistenDevice ? m_prelistenOutput : m_hallOutput;
    if (!m_outputChoice || name == chosen) {
        return;
    }
    chosen = name;
    m_engine.SetDeviceOutput(device, name.toUtf8().constData());
    checkPrelistenOutput();
    openPrelistenOutput();
    Q_EMIT outputChoiceChanged(device);
    Q_EMIT outputsChanged();
}

QString OutputRouting::outputNote() const
{
    QStringList notes = m_startNotes;
    if (!m_outputChoice) {
        notes << QStringLiteral(
            "Ausgänge wählen und Vorhören geht nur mit einem Soundserver (PulseAudio oder PipeWire).");
    } else if (serverSilentSinceStart()) {
        notes << serverNotAnsweringText;
    } else if (!outputsApart()) {
        notes << QStringLiteral("Vorhören braucht einen anderen Ausgang als der Saal.");
    } else if (m_prelistenFailed) {
        notes << QStringLiteral("Der Vorhör-Ausgang lässt sich nicht öffnen.");
    }
    return notes.join(u' ');
}

bool OutputRouting::startPrelisten(int n, audio::Handle stream, float volume, float gain)
{
    if (!prelistenAvailable() || stream == 0) {
        return false;
    }
    stopPrelisten();
    const audio::Handle copy = m_engine.StreamCreateCopy(stream, prelistenDevice);
    if (copy == 0) {
        if (m_engine.ErrorGetCode() == audio::ERROR_NOTAVAIL) {
            Q_EMIT errorReported(QStringLiteral("Vorhören geht nur bei Dateien bis 32 MiB: größere werden beim "
                                                "Spielen vom Datenträger gelesen."));
        } else {
            reportFailure(QStringLiteral("Kann Vorhören nicht starten."));
        }
        return false;
    }
    m_news.watchEnd(copy);
    if (m_engine.ChannelStart(copy, volume, gain) == 0) {
        reportFailure(QStringLiteral("Kann Vorhören nicht starten."));
        m_engine.StreamFree(copy);
        return false;
    }
    m_prelistenStream = copy;
    m_prelistenSlot = n;
    Q_EMIT prelistenChanged(n);
    return true;
}

void OutputRouting::stopPrelisten()
{
    if (m_prelistenStream == 0) {
        return;
    }
    m_engine.StreamFree(m_prelistenStream);
    m_prelistenStream = 0;
    const int n = std::exchange(m_prelistenSlot, 0);
    Q_EMIT prelistenChanged(n);
}

// A loss of the hall output is reported once; the playing slots stop, and a press reports the loss until the output
// is back. A loss of the pre-listen output ends a pre-listen, reported once when one was
// playing.
void OutputRouting::takeDeviceState(int device, bool working)
{
    if (device == prelistenDevice) {
        qCWarning(lcOutput) << (working ? "the pre-listen output works" : "the pre-listen output is gone");
        m_prelistenWorking = working;
        if (!working && m_prelistenSlot != 0) {
            stopPrelisten();
            Q_EMIT errorReported(errorReportText(prelistenLostText, audio::ERROR_DEVICE_LOST));
        }
        Q_EMIT outputsChanged();
        return;
    }
    // For whoever reads the log after the event; the operator sees the report.
    qCWarning(lcOutput) << (working ? "the sound output works" : "the sound output is gone; the playing slots stop");
    m_hallWorking = working;
    if (working) {
        m_hallWorkedOnce = true;
        Q_EMIT outputsChanged(); // nothing to report: the next press simply sounds
        return;
    }
    Q_EMIT hallLost(silentHallReport());
}

QString OutputRouting::silentHallReport(int error) const
{
    QString text = serverNotAnsweringText;
    if (error != audio::ERROR_NOT_ANSWERING && !serverSilentSinceStart()) {
        text = m_hallOutput.isEmpty() ? outputLostText : hallOutputLostText(outputDescription(m_hallOutput));
    }
    return errorReportText(text, error);
}

void OutputRouting::reportFailure(const QString& msg)
{
    Q_EMIT errorReported(errorReportText(msg, m_engine.ErrorGetCode()));
}

QString hallOutputLostText(const QString& output)
{
    return QStringLiteral("Die Tonausgabe ist ausgefallen: der Saal-Ausgang „%1“ ist nicht mehr da.\r\n"
                          "Der Saal bleibt still, bis er wieder da ist; im Ton-Fenster lässt sich ein anderer "
                          "Ausgang wählen.")
        .arg(output);
}
