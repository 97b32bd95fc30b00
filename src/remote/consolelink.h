// The console as the remote's network thread reaches it: what the remotes are shown, as a value handed over on every
// change, and what they ask, run on the console's own thread by queued calls. Nothing a network sends runs on the
// console's thread but the actions of those who showed the key. The horn holds of the pages are kept here too, so a
// page that falls silent lets go of the horn on time however busy the network is.
#pragma once

#include "console/jingleconsole.h"
#include "remote/remoteaction.h"
#include "remote/remotelog.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

// Everything a page or an OSC sender is shown: the console's snapshot in the remotes' terms. Like the touch screen,
// a remote shows and presses the slots of the page shown there.
struct ConsoleView
{
    struct Slot
    {
        QString title;
        int shownTotal = 0;
        int countdown = 0;
        QString state; // "ready", "playing" or "fading"
        bool playable = false;

        friend bool operator==(const Slot&, const Slot&) = default;
    };
    struct Page
    {
        QString name;
        bool playing = false; // a jingle of the page plays or fades

        friend bool operator==(const Page&, const Page&) = default;
    };
    std::array<Slot, remoteSlotCount> perSlot; // the shown page's slot n in row n - 1
    std::vector<Page> pages; // page p in row p - 1
    int shownPage = 1;
    bool quiet = false;
    QString volumeText;
    bool hornEnabled = false;
    bool hornSounding = false;
};

class ConsoleLink : public QObject
{
    Q_OBJECT

public:
    // A page's hold on the horn lasts this long after its last renewal; the page renews it every 100 ms.
    static constexpr qint64 hornLeaseMs = 350;

    // Lives on `console`'s thread; `log` takes what it writes about the pages.
    ConsoleLink(JingleConsole& console, RefusalLog& log, QObject* parent = nullptr);
    ~ConsoleLink() override;

    // Any thread may call these. The state as of the last change.
    ConsoleView view() const;
    // The console's clock (a steady clock, read from any thread).
    qint64 now() const { return m_console.now(); }

    // An action a remote asked for; a horn action is the page's to hold (hold()).
    void act(const RemoteAction& action);
    // A page (by any number that is its own, from `address`) holds the horn down, renews its hold, or lets go.
    void hold(quintptr page, bool down, const QString& address);
    // A page went away: it lets go of the horn.
    void pageGone(quintptr page);

    // The horn holds' timer's handler, run while a page holds the horn.
    void checkHornHolds();

Q_SIGNALS:
    // The state changed; many changes in one turn of the console's event loop come as one.
    void changed();

private:
    struct HornHold
    {
        quintptr page = 0;
        QString address;
        qint64 renewed = 0;
        bool cut = false; // let go by stop-all or by silence: renewals do not sound it again, a new press does
    };

    // Runs `work` on the console's thread: at once when called there, else queued.
    void onConsoleThread(std::function<void()> work);
    void update();
    void holdNow(quintptr page, bool down, const QString& address);
    void letGoOfHorn(quintptr page);

    JingleConsole& m_console;
    RefusalLog& m_log;
    mutable QMutex m_viewMutex;
    ConsoleView m_view;
    std::vector<HornHold> m_hornHolds;
    QTimer m_update;
    QTimer m_hornCheck;
};
