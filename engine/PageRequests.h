#pragma once
// The requests of a view's page that are in flight, in every frame, as the engine reports them:
// how many, how often they moved, and whether one was answered with a Refresh header (a frame's
// document may send itself on by its header, which its scripts do not show).

#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "platform/GObjectPtr.h"

namespace kestrova {

class PageRequests {
public:
    // `changed` is raised each time a request starts or ends.
    explicit PageRequests(std::function<void()> changed) : changed_(std::move(changed)) {}
    PageRequests(const PageRequests&) = delete;
    PageRequests& operator=(const PageRequests&) = delete;
    ~PageRequests() { ForgetAll(); }

    // The engine started loading a resource of the view's page.
    void Started(WebKitWebResource* resource);
    // The requests of a document replaced end with it, whether or not the engine reports their
    // end; `except` stays (the new document's own).
    void ForgetAll(WebKitWebResource* except = nullptr);
    // Counts a move of the page's network that is no request (a navigation decided), and raises
    // `changed` when `notify`.
    void NoteChange(bool notify);

    int InFlight() const { return static_cast<int>(inFlight_.size()); }
    // How often they moved so far: an answer asked between two equal counts saw none move.
    unsigned Changes() const { return changes_; }
    bool RefreshHeaderSeen() const { return refreshHeaderSeen_; }
    void ForgetRefreshHeader() { refreshHeaderSeen_ = false; }

private:
    static void OnFinished(WebKitWebResource* resource, gpointer self) noexcept;

    const std::function<void()> changed_;
    std::vector<GObjectPtr<WebKitWebResource>> inFlight_;
    unsigned changes_ = 0;
    bool refreshHeaderSeen_ = false;
};

}  // namespace kestrova
