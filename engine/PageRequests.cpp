/*
 * Holds a reference to each loading resource until it finishes or is forgotten, so the list's size
 * is the number in flight.
 */
#include "engine/PageRequests.h"

#include <algorithm>

#include "engine/WebKitFacts.h"
#include "platform/ErrorReport.h"

namespace kestrova {

void PageRequests::Started(WebKitWebResource* resource) {
    inFlight_.emplace_back(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
    g_signal_connect(resource, "finished", G_CALLBACK(OnFinished), this);
    NoteChange(true);
}

void PageRequests::OnFinished(WebKitWebResource* resource, gpointer data) noexcept {
    GuardCallback([&] {
        auto& self = *static_cast<PageRequests*>(data);
        g_signal_handlers_disconnect_by_data(resource, data);
        if (HasHeader(webkit_web_resource_get_response(resource), "Refresh"))
            self.refreshHeaderSeen_ = true;
        // Erased before NoteChange, whose callback reads InFlight(): with one request left it must
        // see 0, not 1.
        std::erase_if(self.inFlight_,
                      [resource](const auto& held) { return held.get() == resource; });
        self.NoteChange(true);
    });
}

// Neither counts nor raises a change; a caller that wants one calls NoteChange afterwards.
void PageRequests::ForgetAll(WebKitWebResource* except) {
    std::erase_if(inFlight_, [&](const GObjectPtr<WebKitWebResource>& resource) {
        if (resource.get() == except) return false;
        // A resource may outlive this object, and its "finished" would then reach a dangling
        // pointer.
        g_signal_handlers_disconnect_by_data(resource.get(), this);
        return true;
    });
}

void PageRequests::NoteChange(bool notify) {
    ++changes_;
    if (notify && changed_) changed_();
}

}  // namespace kestrova
