/*
 * Creates the context from a property list with the application's identity. The context keeps its
 * own copy, so the list is freed here even when creation failed.
 */
#include "audio/engine/pulse_client.h"

namespace klangor::audio {

pa_context* newClientContext(pa_mainloop_api* api, const char* name, const char* mediaRole)
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Klangor");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "klangor");
    if (mediaRole) {
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, mediaRole);
    }
    pa_context* context = pa_context_new_with_proplist(api, name, props);
    pa_proplist_free(props);
    return context;
}

} // namespace klangor::audio
