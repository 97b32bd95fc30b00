/*
 * Carries state and requests between the console's thread and the others. Console signals arm a
 * timer, its update() builds a fresh view and puts it in place under a mutex, and changed() tells
 * listeners to fetch it with view(). Requests travel the other way through onConsoleThread(), so
 * the list of horn holds is worked on in the console's thread and needs no lock of its own.
 */
#include "remote/consolelink.h"

#include "remote/applyaction.h"

#include <QMutexLocker>
#include <QThread>

namespace {

constexpr int hornCheckMs = 50;

} // namespace

ConsoleLink::ConsoleLink(JingleConsole& console, RefusalLog& log, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_log(log)
{
    // Starting a 0 ms single shot that is already pending merely re-arms it, which is how a burst
    // of signals ends in one update().
    m_update.setSingleShot(true);
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, &ConsoleLink::update);
    const auto changed = [this] { m_update.start(); };
    connect(&console, &JingleConsole::slotChanged, this, changed);
    // A hidden page's jingle starting or ending changes that page's playing mark.
    connect(&console, &JingleConsole::pageSlotChanged, this, changed);
    connect(&console, &JingleConsole::pageShown, this, changed);
    connect(&console, &JingleConsole::pagesChanged, this, changed);
    connect(&console, &JingleConsole::volumeChanged, this, changed);
    connect(&console, &JingleConsole::hornEnabledChanged, this, changed);
    connect(&console, &JingleConsole::hornSoundingChanged, this, changed);
    m_hornCheck.setInterval(hornCheckMs);
    connect(&m_hornCheck, &QTimer::timeout, this, &ConsoleLink::checkHornHolds);
    // Fills the view at once; without this, view() would return empty slots until the console's
    // first change.
    update();
}

ConsoleLink::~ConsoleLink()
{
    for (const HornHold& h : m_hornHolds) {
        m_console.releaseHorn(JingleConsole::HornHolder(h.page));
    }
}

ConsoleView ConsoleLink::view() const
{
    const QMutexLocker lock(&m_viewMutex);
    return m_view;
}

void ConsoleLink::onConsoleThread(std::function<void()> work)
{
    // Queued work from one thread runs in the order it was asked for, so a press stays ahead of
    // its release. Callers capture by value because the work may run after they have returned.
    if (QThread::currentThread() == thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }
}

void ConsoleLink::act(const RemoteAction& action)
{
    onConsoleThread([this, action] { applyRemoteAction(m_console, action); });
}

void ConsoleLink::hold(quintptr page, bool down, const QString& address)
{
    onConsoleThread([this, page, down, address] { holdNow(page, down, address); });
}

void ConsoleLink::pageGone(quintptr page)
{
    onConsoleThread([this, page] { letGoOfHorn(page); });
}

void ConsoleLink::update()
{
    const ConsoleSnapshot shown = m_console.snapshot();
    ConsoleView v;
    // Slot n goes to row n - 1, so slotCount must not exceed the array's remoteSlotCount rows.
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        const SlotView& s = shown.slot(n);
        v.perSlot[std::size_t(n - 1)]
            = ConsoleView::Slot{s.title, s.shownTotal, s.countdown, QString(slotStateName(s.state)), s.playable};
    }
    for (const PageView& page : shown.pages) {
        v.pages.push_back(ConsoleView::Page{page.name, page.playing});
    }
    v.shownPage = shown.shownPage;
    v.quiet = shown.quiet;
    v.volumeText = shown.volumeText;
    v.hornEnabled = shown.hornEnabled;
    v.hornSounding = shown.hornSounding;
    {
        // The lock ends before changed() is emitted: a directly connected slot that calls view()
        // would otherwise wait for this same mutex for ever.
        const QMutexLocker lock(&m_viewMutex);
        m_view = std::move(v);
    }
    Q_EMIT changed();
}

void ConsoleLink::holdNow(quintptr page, bool down, const QString& address)
{
    const auto holder = JingleConsole::HornHolder(page);
    const auto held
        = std::find_if(m_hornHolds.begin(), m_hornHolds.end(), [page](const HornHold& h) { return h.page == page; });
    if (!down) {
        letGoOfHorn(page);
        return;
    }
    // While the horn is disabled nothing is recorded, so the page's next renewal is treated as a
    // new press again.
    if (held == m_hornHolds.end()) {
        // A new press.
        if (m_console.hornEnabled()) {
            m_hornHolds.push_back(HornHold{page, address, m_console.now(), false});
            m_console.holdHorn(holder);
            m_hornCheck.start();
        }
    } else if (!held->cut && m_console.holdsHorn(holder)) {
        held->renewed = m_console.now();
    } else {
        held->cut = true; // stop-all let go of it while the finger stayed
    }
}

void ConsoleLink::letGoOfHorn(quintptr page)
{
    // A cut entry stays listed until this removes it, which keeps further renewals from passing
    // for a new press.
    const auto held
        = std::find_if(m_hornHolds.begin(), m_hornHolds.end(), [page](const HornHold& h) { return h.page == page; });
    if (held != m_hornHolds.end()) {
        m_hornHolds.erase(held);
        m_console.releaseHorn(JingleConsole::HornHolder(page));
    }
}

void ConsoleLink::checkHornHolds()
{
    // A page that went silent (a tablet gone from the Wi-Fi, a frozen browser, a network too busy to bring its
    // renewals) lets go: no horn sounds on without a finger to stop it.
    const qint64 now = m_console.now();
    bool watching = false;
    // A hold renewed at 1000 survives a check at 1350, since 350 is not more than the lease, and
    // is cut by one at 1400.
    for (HornHold& h : m_hornHolds) {
        if (!h.cut && !m_console.holdsHorn(JingleConsole::HornHolder(h.page))) {
            h.cut = true; // let go by stop-all
        } else if (!h.cut && now - h.renewed > hornLeaseMs) {
            h.cut = true;
            m_console.releaseHorn(JingleConsole::HornHolder(h.page));
            m_log.refuse(QStringLiteral("let go of the horn of %1: the page stopped renewing its hold").arg(h.address));
        }
        watching = watching || !h.cut;
    }
    // Cut entries need no watching, so the timer rests until holdNow() records another press.
    if (!watching) {
        m_hornCheck.stop();
    }
}
