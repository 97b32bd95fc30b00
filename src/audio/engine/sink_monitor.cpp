#include "sink_monitor.h"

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

    void connect()
    {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Klangor");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "klangor");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Klangor outputs", props);
        pa_proplist_free(props);
        if (!context) {
            retryLater();
            return;
        }
        pa_context_set_state_callback(context, &State::contextChanged, this);
        pa_context_set_subscribe_callback(context, &State::serverEvent, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            drop();
            publish({}, false);
            retryLater();
        }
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
    }

    void retryLater()
    {
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kRetryInterval);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        api->time_new(
            api, &when,
            [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* self) {
                a->time_free(event);
                static_cast<State*>(self)->connect();
            },
            this);
    }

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
        listing = true;
        building.clear();
        defaultName.clear();
        answersDue = 2;
        pa_operation* sinks = pa_context_get_sink_info_list(context, &State::sinkListed, this);
        pa_operation* server = pa_context_get_server_info(context, &State::serverListed, this);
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
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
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
            state->drop();
            state->publish({}, false);
            state->retryLater();
            break;
        default:
            break;
        }
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self)
    {
        static_cast<State*>(self)->list();
    }

    static void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* self)
    {
        auto* state = static_cast<State*>(self);
        if (eol != 0) {
            state->answered();
            return;
        }
        if (info && info->name) {
            state->building.push_back(
                OutputInfo{info->name, info->description ? info->description : info->name, false});
        }
    }

    static void serverListed(pa_context*, const pa_server_info* info, void* self)
    {
        auto* state = static_cast<State*>(self);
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
    pa_threaded_mainloop_lock(state_->loop);
    state_->connect();
    pa_threaded_mainloop_unlock(state_->loop);
    if (pa_threaded_mainloop_start(state_->loop) < 0) {
        pa_threaded_mainloop_lock(state_->loop);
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
    state_->drop();
    pa_threaded_mainloop_unlock(state_->loop);
    pa_threaded_mainloop_stop(state_->loop);
    pa_threaded_mainloop_free(state_->loop);
}

bool SinkMonitor::outputs(std::vector<OutputInfo>& out, std::chrono::milliseconds wait)
{
    std::unique_lock lock(state_->mutex);
    state_->listed.wait_for(lock, wait, [this] { return state_->settled; });
    out = state_->current;
    return state_->haveList;
}

} // namespace klangor::audio
