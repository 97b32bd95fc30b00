#include "audio/engine/sink_monitor.h"

#include "audio/engine/pulse_client.h"

#include <condition_variable>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace klangor::audio {

namespace {

constexpr pa_usec_t kRetryInterval = 500 * PA_USEC_PER_MSEC;

} // namespace

// Everything below runs on the libpulse thread (its callbacks, with the thread's lock held), except outputs() and
// the constructor and destructor, which take that lock.
struct SinkMonitor::State
{
    std::function<void()> changed;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr; // the reconnection set up on the loop's timer
    bool closing = false; // the monitor is going: no client is made any more

    // The listing under way: the sinks and the default's name, each answered once.
    bool listing = false;
    bool listAgain = false; // an event came while listing
    int answersDue = 0;
    std::vector<OutputInfo> building;
    std::string defaultName;

    std::mutex mutex; // guards what outputs() reads
    std::condition_variable listed;
    std::vector<OutputInfo> current;
    bool haveList = false;
    bool settled = false; // the first try has ended, with a list or without a server
    bool awaitingAnswer = false; // a server took the connection and has not answered yet

    // A new client in place of any earlier one. Called once at start and from the retry timer, never twice at once.
    void connect()
    {
        drop();
        if (closing) {
            return;
        }
        context = newClientContext(pa_threaded_mainloop_get_api(loop), "Klangor outputs");
        if (!context) {
            retryLater();
            return;
        }
        pa_context_set_state_callback(context, &State::contextChanged, this);
        pa_context_set_subscribe_callback(context, &State::serverEvent, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            lost();
        }
    }

    // The connection is gone (or never came): the list is empty until the server is back.
    void lost()
    {
        drop();
        publish({}, false);
        retryLater();
    }

    void drop()
    {
        if (!context) {
            return;
        }
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        listing = false;
        listAgain = false;
        setAwaitingAnswer(false);
    }

    void setAwaitingAnswer(bool awaiting)
    {
        {
            std::lock_guard lock(mutex);
            awaitingAnswer = awaiting;
        }
        listed.notify_all();
    }

    // One retry at a time: a connection that fails at once and then reports its failure asks twice.
    void retryLater()
    {
        if (retry) {
            return;
        }
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kRetryInterval);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        retry = api->time_new(
            api, &when,
            [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* self) {
                a->time_free(event);
                auto* state = static_cast<State*>(self);
                state->retry = nullptr;
                state->connect();
            },
            this);
    }

    void cancelRetry()
    {
        if (retry) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
            api->time_free(retry);
            retry = nullptr;
        }
    }

    // Whether requests can be sent now. A request may fail the connection on the spot (its state callback runs
    // inside the call and drops the client), so this is asked again before each one.
    bool ready() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    void publish(std::vector<OutputInfo> outputs, bool have)
    {
        {
            std::lock_guard lock(mutex);
            if (!have && !haveList && settled) {
                return; // still no server: nothing new to tell
            }
            current = std::move(outputs);
            haveList = have;
            settled = true;
        }
        listed.notify_all();
        changed();
    }

    void list()
    {
        if (listing) {
            listAgain = true;
            return;
        }
        if (!ready()) {
            return;
        }
        listing = true;
        building.clear();
        defaultName.clear();
        answersDue = 2;
        pa_operation* sinks = pa_context_get_sink_info_list(context, &State::sinkListed, this);
        pa_operation* server = ready() ? pa_context_get_server_info(context, &State::serverListed, this) : nullptr;
        if (sinks) {
            pa_operation_unref(sinks);
        }
        if (server) {
            pa_operation_unref(server);
        }
        if (!sinks || !server) {
            listing = false; // the connection is going; its state change follows
        }
    }

    void answered()
    {
        if (--answersDue > 0) {
            return;
        }
        for (OutputInfo& output : building) {
            output.isDefault = output.name == defaultName;
        }
        listing = false;
        publish(std::move(building), true);
        building.clear();
        if (listAgain) {
            listAgain = false;
            list();
        }
    }

    static void contextChanged(pa_context* context, void* self)
    {
        auto* state = static_cast<State*>(self);
        if (context != state->context) {
            return; // news of a client already dropped
        }
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_AUTHORIZING:
            state->setAwaitingAnswer(true);
            break;
        case PA_CONTEXT_READY: {
            state->setAwaitingAnswer(false);
            const auto mask
                = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            state->list();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            state->lost();
            break;
        default:
            break;
        }
    }

    static void serverEvent(pa_context* context, pa_subscription_event_type_t, std::uint32_t, void* self)
    {
        auto* state = static_cast<State*>(self);
        if (context == state->context) {
            state->list();
        }
    }

    static void sinkListed(pa_context* context, const pa_sink_info* info, int eol, void* self)
    {
        auto* state = static_cast<State*>(self);
        if (context != state->context) {
            return;
        }
        if (eol != 0) {
            state->answered();
            return;
        }
        if (info && info->name) {
            state->building.push_back(
                OutputInfo{info->name, info->description ? info->description : info->name, false});
        }
    }

    static void serverListed(pa_context* context, const pa_server_info* info, void* self)
    {
        auto* state = static_cast<State*>(self);
        if (context != state->context) {
            return;
        }
        if (info && info->default_sink_name) {
            state->defaultName = info->default_sink_name;
        }
        state->answered();
    }
};

SinkMonitor::SinkMonitor(std::function<void()> changed)
    : state_(std::make_unique<State>())
{
    state_->changed = std::move(changed);
    state_->loop = pa_threaded_mainloop_new();
    if (!state_->loop) {
        return;
    }
    pa_threaded_mainloop_set_name(state_->loop, "klangor-outputs");
    // The first connection is made on the monitor's thread too: one that fails at once (no server's socket at all)
    // tells `changed` there, never on the thread that is making the monitor, which may hold a lock that the
    // listener's own call for the list takes.
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(state_->loop),
        [](pa_mainloop_api*, void* self) { static_cast<State*>(self)->connect(); }, state_.get());
    if (pa_threaded_mainloop_start(state_->loop) < 0) {
        pa_threaded_mainloop_lock(state_->loop);
        state_->cancelRetry();
        state_->drop();
        pa_threaded_mainloop_unlock(state_->loop);
        pa_threaded_mainloop_free(state_->loop);
        state_->loop = nullptr;
    }
}

SinkMonitor::~SinkMonitor()
{
    if (!state_->loop) {
        return;
    }
    pa_threaded_mainloop_lock(state_->loop);
    state_->closing = true;
    state_->cancelRetry();
    state_->drop();
    pa_threaded_mainloop_unlock(state_->loop);
    pa_threaded_mainloop_stop(state_->loop);
    pa_threaded_mainloop_free(state_->loop);
}

SinkMonitor::Listing SinkMonitor::outputs(std::vector<OutputInfo>& out, std::chrono::milliseconds wait)
{
    std::unique_lock lock(state_->mutex);
    state_->listed.wait_for(lock, wait, [this] { return state_->settled || state_->awaitingAnswer; });
    state_->listed.wait_for(lock, kServerAnswerWait, [this] { return state_->settled; });
    out = state_->current;
    if (state_->haveList) {
        return Listing::Listed;
    }
    return state_->awaitingAnswer ? Listing::NotAnswering : Listing::NoServer;
}

} // namespace klangor::audio
