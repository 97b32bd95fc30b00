// MIDI control of the console: pads, keys and switches of the controllers named in the settings fire the console's
// actions, exactly as the touch screen's buttons do, and the mapped pads show what plays. Lives on the console's
// thread; the backend's threads only hand their news over by queued calls. The MIDI window is a view of it.
#pragma once

#include "midi/midiports.h"
#include "midi/midisettings.h"
#include "midi/padlights.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

class JingleConsole;

class MidiControl : public QObject
{
    Q_OBJECT

public:
    // While MIDI cannot be used (no sequencer, no JACK server), it is tried again this often.
    static constexpr int retryMs = 2000;
    // The generic profile blinks an ending jingle's pads twice a second: this long on, this long off.
    static constexpr int blinkMs = 250;
    // The lines of the window's log kept.
    static constexpr int logLines = 8;

    // Reads [midi] from the settings file at `settingsPath`, where learnt mappings are written too.
    MidiControl(JingleConsole& console, QString settingsPath, QObject* parent = nullptr);
    // The pads go dark; a horn the pads held is let go.
    ~MidiControl() override;

    // Opens the ports and connects to the controllers. Where MIDI cannot be used, says so once on standard error and
    // in note(), and tries again every retryMs.
    void start();

    const MidiSettings& settings() const { return m_settings; }
    // MIDI works: the program's ports are open.
    bool active() const { return m_ports != nullptr; }
    // Why MIDI is off, or empty.
    const QString& note() const { return m_note; }

    // The ports found on the backend, connected or not.
    struct Controller
    {
        QString name;
        bool sends = false; // a source for the program's input; else a destination for its output
        bool connected = false;
    };
    QList<Controller> controllers() const;
    // What happened to the controllers lately (connected, gone), oldest first.
    const QStringList& log() const { return m_log; }
    // The last message received, as the window shows it; empty before the first.
    const QString& lastMessage() const { return m_lastMessage; }

    // Learning: the next pad pressed is mapped to action `index` (midiAction) instead of firing anything. A pad
    // mapped to another action moves to this one, and learnNote() says so. The mapping is written to the settings.
    void learn(std::size_t index);
    void cancelLearning();
    std::optional<std::size_t> learning() const { return m_learning; }
    void clearMapping(std::size_t index);
    const QString& learnNote() const { return m_learnNote; }

    // The handlers of what the backend and the timers bring, on the console's thread (tests call them directly).
    void received(const QByteArray& message);
    void portsChanged();
    void portsLost();
    void retryTick();
    void blinkTick();

    // The pad state the action's pad shows now.
    PadState padState(std::size_t index) const;

Q_SIGNALS:
    // Anything the MIDI window shows changed.
    void changed();

private:
    void press(std::size_t index, bool down);
    void lightPad(std::size_t index, bool force);
    void lightAll(bool force);
    void lightSlot(int n);
    void updateBlinking();
    void addLog(const QString& line);
    void setMapping(std::size_t index, const std::optional<MidiBinding>& binding);
    PadProfile profile() const;

    JingleConsole& m_console;
    QString m_settingsPath;
    MidiSettings m_settings;
    std::unique_ptr<MidiPorts> m_ports;
    QString m_note;
    bool m_complained = false;
    std::set<std::string> m_connectedSources;
    std::set<std::string> m_connectedDestinations;
    QStringList m_log;
    QString m_lastMessage;
    std::optional<std::size_t> m_learning;
    QString m_learnNote;
    // The last light sent to each action's pad: its state and blink phase.
    std::array<std::optional<std::pair<PadState, bool>>, midiActionCount> m_lit;
    std::set<std::pair<int, int>> m_downSwitches; // CC switches held: channel and number
    bool m_blinkOn = true;
    QTimer m_retry;
    QTimer m_blink;
};
