#pragma once
// Makes a view ready for its next page, as a new visitor's tab: the history of a new tab (an
// empty page, then the page), and a memory cache that holds only resources of the page's own
// site. The page waits meanwhile, a few seconds at most, then `onReady` starts it; never while
// the empty page is still to come, whose events would be taken for the page's: a web process
// that has not shown it in the patience it has to start a page (a busy machine) is ended, and
// the page starts in a fresh one.

#include <sigc++/connection.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ViewQuestions.h"
#include "engine/core/Tickets.h"

namespace kestrova {

class NewTab : public sigc::trackable {
public:
    NewTab(WebKitWebView* view, ViewQuestions& questions);
    NewTab(const NewTab&) = delete;
    NewTab& operator=(const NewTab&) = delete;
    ~NewTab();

    // Makes the view ready for the page at `uri`, then raises onReady (at once when nothing is
    // to be done).
    void Prepare(std::string uri);
    // The page waits no more (Stop Check, the view retired). A new tab being made goes on being
    // made: its empty page's load is still to be told apart.
    void Drop();
    // Whether a page waits for the view to be made ready.
    bool Preparing() const { return pendingUri_.has_value(); }
    // Whether the page prepared last is the view's first: its web process starts for it.
    bool StartsProcess() const { return startsProcess_; }

    // A load event of the view at `uri`: whether it is the empty page of the tab being made,
    // which nothing else is to see.
    bool TakeLoadEvent(std::string_view uri, WebKitLoadEvent event);
    // Whether a navigation to `uri`, or its failure, is the tab's own empty page.
    bool OwnsLoadOf(std::string_view uri) const;
    // The web process ended: the empty page being made will never come, and the page waiting
    // for it starts now, in a new process.
    void OnProcessEnded();
    // Where the view's last page ended up: the site whose resources its memory cache holds.
    void PageEndedAt(std::string uri) { lastPageUri_ = std::move(uri); }

    std::function<void(std::string uri)> onReady;

private:
    void PreparedOne();
    void PatienceOver();
    void Ready();

    WebKitWebView* const view_;
    ViewQuestions& questions_;
    std::unique_ptr<WebKitWebViewSessionState, decltype(&webkit_web_view_session_state_unref)> tab_{
        nullptr, &webkit_web_view_session_state_unref};  // a new tab's history, once made
    bool making_ = false;                                // the empty page of a new tab is loading
    int preparing_ = 0;                                  // steps not yet done
    Tickets visits_;  // a step's answer counts only for the page it was asked for
    std::optional<std::string> pendingUri_;  // the page that waits for them
    bool startsProcess_ = false;
    sigc::connection patience_;
    std::string lastPageUri_;
};

}  // namespace kestrova
