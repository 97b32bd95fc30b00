/*
 * Turns controller messages into console actions and console state back into pad lights. A message
 * enters in the callback built by start(), is queued to received(), and there either completes
 * learning or reaches press() through the mapping table. In the other direction, the console's
 * signals and the blink timer lead to lightPad(), which skips what m_lit says is already shown
 * unless forced. portsChanged() keeps the connected sets in step with the ports present;
 * portsLost() and the retry timer lead back to start(). m_ports is null while MIDI is off, so it
 * is tested before each use.
 */
#include "midi/midicontrol.h"

#include "console/jingleconsole.h"
#include "remote/applyaction.h"

#include <cstdio>

namespace {

// Status bytes from here up carry no channel, so they can never match a binding.
constexpr unsigned char systemMessages = 0xF0;

} // namespace

// m_settings is read through the member path, since the parameter has been moved from by then;
// this relies on m_settingsPath being declared before m_settings. No port is opened here: until
// start() succeeds, the connected signals end in lightPad(), which returns while m_ports is null.
MidiControl::MidiControl(JingleConsole& console, QString settingsPath, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_settingsPath(std::move(settingsPath))
    , m_settings(readMidiSettings(m_settingsPath))
{
    // Only the interval is set here. The timer runs from a failed start() until one succeeds.
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &MidiControl::retryTick);
    m_blink.setInterval(blinkMs);
    connect(&m_blink, &QTimer::timeout, this, &MidiControl::blinkTick);
    // This signal names its slot, so only that slot's pads are checked; the volume, horn and page
    // signals go through every action instead.
    connect(&m_console, &JingleConsole::slotChanged, this, &MidiControl::lightSlot);
    connect(&m_console, &JingleConsole::volumeChanged, this, [this] { lightAll(false); });
    connect(&m_console, &JingleConsole::hornSoundingChanged, this, [this] { lightAll(false); });
    // A page's pad shows whether its page is shown, dark for a page the show does not have.
    connect(&m_console, &JingleConsole::pageShown, this, [this] { lightAll(false); });
    connect(&m_console, &JingleConsole::pagesChanged, this, [this] { lightAll(false); });
}

MidiControl::~MidiControl()
{
    // The dark messages are sent straight to the ports, past padState() and m_lit, because the
    // pads must go out whatever the console is playing. This has to come before the ports are
    // reset.
    if (m_ports) {
        for (std::size_t i = 0; i < midiActionCount; ++i) {
            if (m_settings.mappings[i]) {
                for (const MidiMessage& message :
                     padMessages(profile(), *m_settings.mappings[i], PadState::Empty, false)) {
                    m_ports->send(message);
                }
            }
        }
    }
    m_ports.reset();
    // The address of this object serves only as the holder's identity. It must be the same cast
    // that press() uses, or the release would not match the hold.
    m_console.releaseHorn(reinterpret_cast<JingleConsole::HornHolder>(this));
}

void MidiControl::start()
{
    // The callbacks touch no members themselves; each one queues its work to this object's thread,
    // so the state needs no lock.
    MidiPorts::Callbacks callbacks;
    callbacks.message = [this](const unsigned char* bytes, std::size_t size) {
        // The backend's input thread: anything but a channel message is dropped here, the rest goes to the console's
        // thread.
        if (size == 0 || bytes[0] >= systemMessages) {
            return;
        }
        // The bytes are copied into the QByteArray because the queued call runs after this
        // callback has returned. Using this object as the context makes Qt drop calls still queued
        // when it is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, message = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size))] { received(message); },
            Qt::QueuedConnection);
    };
    callbacks.portsChanged
        = [this] { QMetaObject::invokeMethod(this, &MidiControl::portsChanged, Qt::QueuedConnection); };
    callbacks.lost = [this] { QMetaObject::invokeMethod(this, &MidiControl::portsLost, Qt::QueuedConnection); };
    QString error;
    m_ports = openMidiPorts(m_settings.backend, std::move(callbacks), &error);
    if (!m_ports) {
        m_note = error;
        // The flag is cleared on success, so each outage is reported once on standard error, not
        // at every retry.
        if (!m_complained) {
            std::fprintf(stderr, "klangor: MIDI: %s\n", qPrintable(error));
            m_complained = true;
        }
        m_retry.start();
        Q_EMIT changed();
        return;
    }
    m_retry.stop();
    m_complained = false;
    m_note.clear();
    // Fresh ports have no connections and nothing is known of the pads' lights, so what was
    // remembered of earlier ports is dropped. Otherwise portsChanged() would take the old names as
    // connected and skip them.
    m_connectedSources.clear();
    m_connectedDestinations.clear();
    m_lit.fill(std::nullopt);
    // Makes the first connections and emits changed(), so this path does not emit it itself.
    portsChanged();
}

QList<MidiControl::Controller> MidiControl::controllers() const
{
    QList<Controller> found;
    if (!m_ports) {
        return found;
    }
    // Sources come before destinations, and a device that offers both appears twice, once for each
    // direction.
    for (const std::string& port : m_ports->sources()) {
        found.append({QString::fromStdString(port), true, m_connectedSources.count(port) != 0});
    }
    for (const std::string& port : m_ports->destinations()) {
        found.append({QString::fromStdString(port), false, m_connectedDestinations.count(port) != 0});
    }
    return found;
}

void MidiControl::portsChanged()
{
    if (!m_ports) {
        return;
    }
    // Brings one direction up to date: first forgets the connected ports that are gone, then
    // connects present ports that the settings want. Forgetting first lets a port that returns
    // later be connected again. The result is true if at least one port was newly connected.
    const auto follow = [this](const std::vector<std::string>& present, std::set<std::string>& connected,
                               const QStringList& wanted, bool sends) {
        bool added = false;
        for (auto it = connected.begin(); it != connected.end();) {
            if (std::find(present.begin(), present.end(), *it) == present.end()) {
                addLog(QStringLiteral("„%1“ ist weg.").arg(QString::fromStdString(*it)));
                it = connected.erase(it);
                if (sends) {
                    // Its Note Off or release will never come: a horn it held must not sound on.
                    m_console.releaseHorn(reinterpret_cast<JingleConsole::HornHolder>(this));
                    // The keys hold channel and number but no port, so the switches of the lost
                    // source cannot be picked out and all are forgotten.
                    m_downSwitches.clear();
                }
            } else {
                ++it;
            }
        }
        for (const std::string& port : present) {
            if (connected.count(port) != 0 || !portMatches(port, wanted)) {
                continue;
            }
            // A port that fails to connect is not inserted, so the next change of ports tries it
            // again.
            if (sends ? m_ports->connectSource(port) : m_ports->connectDestination(port)) {
                connected.insert(port);
                addLog(QStringLiteral("„%1“ verbunden.").arg(QString::fromStdString(port)));
                added = true;
            } else {
                addLog(QStringLiteral("„%1“ ließ sich nicht verbinden.").arg(QString::fromStdString(port)));
            }
        }
        return added;
    };
    // The result is not needed for sources: lights go only to destinations.
    follow(m_ports->sources(), m_connectedSources, m_settings.inputs, true);
    if (follow(m_ports->destinations(), m_connectedDestinations, m_settings.outputs, false)) {
        // A controller plugged in mid-show shows the state at once.
        for (const MidiMessage& message : profileGreeting(profile())) {
            // The greeting goes out before the lights, which must then be forced: m_lit may
            // already hold the right states, but the new controller has not received them.
            m_ports->send(message);
        }
        lightAll(true);
    }
    Q_EMIT changed();
}

void MidiControl::portsLost()
{
    if (!m_ports) {
        return;
    }
    // The old ports are closed before start() opens new ones. If that fails, start() leaves the
    // retry timer running.
    m_ports.reset();
    addLog(QStringLiteral("Die Verbindung zu MIDI ist abgerissen."));
    start();
}

void MidiControl::retryTick()
{
    if (!m_ports) {
        start();
    }
}

void MidiControl::received(const QByteArray& message)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.constData());
    // Set for every message that arrives here, even one that no binding can match, so the window
    // shows that the controller is heard.
    m_lastMessage = messageLabel(bytes, std::size_t(message.size()));
    std::optional<MidiInput> input = readMidiMessage(bytes, std::size_t(message.size()));
    if (input && input->binding.type == MidiBinding::Type::ControlChange) {
        // A switch presses when it goes over the middle and lets go only when it comes back well below it, however
        // many values it sends on the way: a fader left near the middle, wobbling by a step, presses once.
        const std::pair<int, int> key{input->binding.channel, input->binding.number};
        const bool held = m_downSwitches.count(key) != 0;
        // readMidiMessage() judges a control change as if the switch were up; here the remembered
        // state decides instead. A value that leaves the state as it was returns early, so it
        // neither fires an action nor completes learning.
        input->down = switchHeld(held, input->value);
        if (input->down == held) {
            Q_EMIT changed();
            return;
        }
        input->down ? void(m_downSwitches.insert(key)) : void(m_downSwitches.erase(key));
    }
    // Only a press completes learning. Letting go of the pad that opened the learning, or of any
    // other, is ignored until then.
    if (input && m_learning && input->down) {
        const std::size_t target = *m_learning;
        m_learning.reset();
        m_learnNote.clear();
        // A binding belongs to one action at a time, since mappedAction() returns just the first
        // match. The earlier owner is therefore cleared before the target gets the binding;
        // relearning the same pad for the same action leaves no note.
        if (const auto earlier = mappedAction(m_settings.mappings, input->binding); earlier && *earlier != target) {
            m_learnNote = QStringLiteral("%1 gehörte zu „%2“ und gehört jetzt zu „%3“.")
                              .arg(bindingLabel(input->binding), actionLabel(midiAction(*earlier)),
                                   actionLabel(midiAction(target)));
            setMapping(*earlier, std::nullopt);
        }
        setMapping(target, input->binding);
    } else if (input && !m_learning) {
        if (const auto index = mappedAction(m_settings.mappings, input->binding)) {
            press(*index, input->down);
        }
    }
    Q_EMIT changed();
}

// The horn follows both edges, sounding while the pad is down. All other actions fire on the press
// and ignore the release.
void MidiControl::press(std::size_t index, bool down)
{
    const MidiAction action = midiAction(index);
    if (action.kind == MidiAction::Kind::Horn) {
        const auto holder = reinterpret_cast<JingleConsole::HornHolder>(this);
        down ? m_console.holdHorn(holder) : m_console.releaseHorn(holder);
        return;
    }
    if (!down) {
        return;
    }
    using Kind = RemoteAction::Kind;
    switch (action.kind) {
    case MidiAction::Kind::Play:
        applyRemoteAction(m_console, {Kind::Press, action.slot});
        break;
    case MidiAction::Kind::Fade:
        applyRemoteAction(m_console, {Kind::Fade, action.slot});
        break;
    case MidiAction::Kind::FadeAll:
        applyRemoteAction(m_console, {Kind::FadeAll});
        break;
    case MidiAction::Kind::StopAll:
        applyRemoteAction(m_console, {Kind::StopAll});
        break;
    case MidiAction::Kind::Volume:
        applyRemoteAction(m_console, {Kind::ToggleVolume});
        break;
    case MidiAction::Kind::Page:
        applyRemoteAction(m_console, {.kind = Kind::Page, .page = action.page});
        break;
    case MidiAction::Kind::NextPage:
        applyRemoteAction(m_console, {Kind::NextPage});
        break;
    case MidiAction::Kind::PreviousPage:
        applyRemoteAction(m_console, {Kind::PreviousPage});
        break;
    // Handled above; the case keeps the switch complete over all kinds.
    case MidiAction::Kind::Horn:
        break;
    }
}

// Replaces an action already waiting to be learnt, so at most one waits at a time.
void MidiControl::learn(std::size_t index)
{
    m_learning = index;
    m_learnNote.clear();
    Q_EMIT changed();
}

void MidiControl::cancelLearning()
{
    m_learning.reset();
    Q_EMIT changed();
}

void MidiControl::clearMapping(std::size_t index)
{
    if (m_settings.mappings[index]) {
        // Its pad goes dark: no action shows on it any more.
        if (m_ports) {
            // Sent while the binding is still there, because it tells padMessages() which pad to
            // address. After setMapping() it would be lost.
            for (const MidiMessage& message :
                 padMessages(profile(), *m_settings.mappings[index], PadState::Empty, false)) {
                m_ports->send(message);
            }
        }
        setMapping(index, std::nullopt);
    }
    Q_EMIT changed();
}

// Changes the table and the settings file together, then lights the new pad. With an empty binding
// lightPad() returns without sending. The callers emit changed().
void MidiControl::setMapping(std::size_t index, const std::optional<MidiBinding>& binding)
{
    m_settings.mappings[index] = binding;
    writeMidiMapping(m_settingsPath, midiAction(index), binding);
    m_lit[index].reset();
    lightPad(index, true);
}

// Derives the state from the console at each call and stores nothing. Playing doubles as "on" for
// the horn, the quiet volume and the shown page; actions without a state of their own are always
// Ready.
PadState MidiControl::padState(std::size_t index) const
{
    const MidiAction action = midiAction(index);
    switch (action.kind) {
    case MidiAction::Kind::Play:
    case MidiAction::Kind::Fade: {
        const JingleConsole::JingleSlot& slot = m_console.slot(action.slot);
        // A slot in any state but Ready counts as playing, and turns to Ending once its remaining
        // time is down to endingSeconds.
        if (m_console.state(action.slot) != JingleConsole::SlotState::Ready) {
            return slot.remaining <= endingSeconds ? PadState::Ending : PadState::Playing;
        }
        return slot.stream == 0 ? PadState::Empty : PadState::Ready;
    }
    case MidiAction::Kind::Horn:
        return m_console.hornSounding() ? PadState::Playing : PadState::Ready;
    case MidiAction::Kind::Volume:
        return m_console.quiet() ? PadState::Playing : PadState::Ready;
    case MidiAction::Kind::Page:
        if (action.page > m_console.pageCount()) {
            return PadState::Empty;
        }
        return action.page == m_console.shownPage() ? PadState::Playing : PadState::Ready;
    case MidiAction::Kind::FadeAll:
    case MidiAction::Kind::StopAll:
    case MidiAction::Kind::NextPage:
    case MidiAction::Kind::PreviousPage:
        break;
    }
    return PadState::Ready;
}

PadProfile MidiControl::profile() const
{
    return {m_settings.profile, m_settings.readyVelocity, m_settings.playingVelocity};
}

void MidiControl::lightPad(std::size_t index, bool force)
{
    if (!m_ports || !m_settings.mappings[index]) {
        return;
    }
    const PadState state = padState(index);
    // The phase counts only for an ending pad that the program itself must blink. A playing pad
    // stays {Playing, false} while m_blinkOn flips, so the ticks send it nothing; an ending one
    // differs at each flip and is sent again.
    const bool blinkOn = state == PadState::Ending && blinksByProgram(profile()) ? m_blinkOn : false;
    const std::pair<PadState, bool> shown{state, blinkOn};
    if (!force && m_lit[index] == shown) {
        return;
    }
    m_lit[index] = shown;
    for (const MidiMessage& message : padMessages(profile(), *m_settings.mappings[index], state, m_blinkOn)) {
        m_ports->send(message);
    }
}

void MidiControl::lightAll(bool force)
{
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        lightPad(i, force);
    }
    // Comes after the lights, because it reads the states they have just left in m_lit.
    updateBlinking();
}

void MidiControl::lightSlot(int n)
{
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        // Matches the slot's Play and Fade actions: for slot 4 these are indexes 3 and 12.
        if (midiAction(i).slot == n) {
            lightPad(i, false);
        }
    }
    updateBlinking();
}

void MidiControl::updateBlinking()
{
    bool ending = false;
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        ending = ending || (m_settings.mappings[i] && m_lit[i] && m_lit[i]->first == PadState::Ending);
    }
    // A running timer is left alone, since starting it again would put off its next tick. Once no
    // mapped pad is ending, the timer stops, also from within its own tick by way of lightAll().
    if (ending && blinksByProgram(profile()) && !m_blink.isActive()) {
        m_blinkOn = true;
        m_blink.start();
    } else if (!ending) {
        m_blink.stop();
    }
}

void MidiControl::blinkTick()
{
    m_blinkOn = !m_blinkOn;
    lightAll(false);
}

void MidiControl::addLog(const QString& line)
{
    m_log.append(line);
    // The ninth line pushes out the oldest.
    while (m_log.size() > logLines) {
        m_log.removeFirst();
    }
}
