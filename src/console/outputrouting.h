// The outputs: the hall sound (device 1) and the pre-listen (device 2) each go to an output of the sound server
// chosen by its name, or to the system's default output (an empty name), which they follow as it changes. A chosen
// output that vanishes during a show is not replaced by another: the hall stays silent until it is back (see the
// README), and the operator may choose another output at once. And the pre-listen: a slot's file from its start on
// the pre-listen output only, one at a time.
#pragma once

#include "audio/engine/engine.h"
#include "console/enginenews.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <thread>

class OutputRouting : public QObject
{
    Q_OBJECT

public:
    static constexpr int hallDevice = 1;
    static constexpr int prelistenDevice = 2;

    OutputRouting(klangor::audio::Engine& engine, EngineNews& news, QObject* parent = nullptr);
    // Waits for an output being opened: the engine bounds the wait for a server that does not answer.
    ~OutputRouting() override;

    // Off (as at construction, in most tests), the pre-listen output opens before the call that needs it returns. On
    // (as the program runs), it opens on a thread of its own, so that no window waits on the sound server, and the
    // pre-listen stays off until its output is open.
    void setBackgroundOpens(bool on) { m_backgroundOpens = on; }

    // Before start: the outputs the settings file remembers.
    void setRememberedOutputs(const QString& hall, const QString& prelisten);
    // Before the hall output opens, so that it opens where it was remembered: one absent now is replaced by the
    // default for this run, with a note.
    void chooseAtStart();
    // Whether start-up opened the hall output; then the pre-listen output may open.
    void hallOpened(bool open);

    // Whether the outputs can be chosen: the sound server answered at start, or took the connection and has not
    // answered yet (then its list and the check of the remembered outputs follow its answer).
    bool outputChoice() const { return m_outputChoice; }
    const QList<SoundOutput>& outputs() const { return m_outputs; }
    QString outputDescription(const QString& name) const;
    // The output chosen for `device` (hallDevice or prelistenDevice), empty: the default.
    const QString& output(int device) const;
    // The operator's choice for `device`; the sound moves at once.
    void setOutput(int device, const QString& name);
    QString outputNote() const;
    // Why a press sounds nowhere, by the engine's error: the hall's output is lost, or its server has not answered
    // since the start (ERROR_DEVICE_LOST), or it stalls (ERROR_NOT_ANSWERING).
    QString silentHallReport(int error = klangor::audio::ERROR_DEVICE_LOST) const;
    // The server's outputs now (the engine's news).
    void takeOutputs(const QList<SoundOutput>& outputs);
    // Output `device` stopped working or works again (the engine's news).
    void takeDeviceState(int device, bool working);

    bool prelistenAvailable() const;
    int prelistenSlot() const { return m_prelistenSlot; }
    klangor::audio::Handle prelistenStream() const { return m_prelistenStream; }
    // Pre-listens to slot n's `stream` at `volume` with `gain` (linear), ending another. Says whether it started.
    bool startPrelisten(int n, klangor::audio::Handle stream, float volume, float gain);
    void stopPrelisten();

Q_SIGNALS:
    void outputsChanged();
    void outputChoiceChanged(int device);
    void prelistenChanged(int n);
    void errorReported(const QString& text);
    // The hall output is lost: every playing slot must stop, and the operator be told `text`.
    void hallLost(const QString& text);
    // The pre-listen output's open, done on the thread that opened it: the engine's error code, OK when it opened.
    // Taken on the window's thread (queued).
    void prelistenOutputOpened(int error);

private:
    void openPrelistenOutput();
    void takePrelistenOutput(int error);
    QString effectiveOutput(const QString& name) const;
    bool outputsApart() const;
    bool dropMissingRemembered();
    bool serverSilentSinceStart() const;
    void checkPrelistenOutput();
    void reportFailure(const QString& msg);

    klangor::audio::Engine& m_engine;
    EngineNews& m_news;
    bool m_outputChoice = false;
    QList<SoundOutput> m_outputs;
    QString m_hallOutput;
    QString m_prelistenOutput;
    QStringList m_startNotes; // remembered outputs missing at start
    QHash<QString, QString> m_knownDescriptions; // every output listed in this run, by name
    bool m_awaitingServer = false; // the server took the connection at start and has not listed its outputs yet
    bool m_hallOpen = false; // device 1 opened at start
    bool m_hallWorking = false; // device 1 plays now
    bool m_hallWorkedOnce = false; // device 1 has played in this run: its server answered
    bool m_backgroundOpens = false;
    std::thread m_opening; // opened the pre-listen output in the background, or is opening it
    bool m_prelistenOpening = false; // device 2 is being opened
    bool m_prelistenOpen = false; // device 2 opened
    bool m_prelistenWorking = false; // device 2 plays now: only then does a pre-listen start
    bool m_prelistenFailed = false; // device 2 would not open: tried again with the server's next list
    int m_prelistenSlot = 0;
    klangor::audio::Handle m_prelistenStream = 0;
};

// What the sound window says, and a press reports, while the sound server has not answered since the start, and what
// a press reports while it stalls.
inline const QString serverNotAnsweringText
    = QStringLiteral("Der Soundserver antwortet noch nicht: die Jingles spielen, sobald er antwortet.");
// The report of a lost output.
inline const QString outputLostText
    = QStringLiteral("Die Tonausgabe ist ausgefallen: der Soundserver antwortet nicht mehr.\r\n"
                     "Sobald er wieder da ist, spielen die Jingles wieder.");
// The report of a chosen hall output that vanished (or whose server went away), by its description.
QString hallOutputLostText(const QString& output);
// The report of a pre-listen cut short by its output vanishing.
inline const QString prelistenLostText
    = QStringLiteral("Der Vorhör-Ausgang ist ausgefallen; das Vorhören ist beendet.");
