#include "engine/NewTab.h"

#include <glibmm/main.h>

#include "engine/core/Addresses.h"
#include "engine/core/PageLife.h"
#include "platform/ErrorReport.h"

namespace kestrova {
namespace {

// How long a view may take to make ready for a page before the page is loaded anyway.
constexpr unsigned kPreparePatienceMs = 10000;
// How long the empty page of a new tab may take: as long as a web process has to start a page.
constexpr auto kEmptyPagePatienceMs = static_cast<unsigned>(kPatienceBeforeOurLoad / 1000);

}  // namespace

NewTab::NewTab(WebKitWebView* view, ViewQuestions& questions)
    : view_(view), questions_(questions) {}

NewTab::~NewTab() { patience_.disconnect(); }

void NewTab::Prepare(std::string uri) {
    visits_.Renew();
    // Every page starts with the history of a new tab, whatever the view served before: an
    // empty page, then the page. A view that never loaded anything makes that history once.
    startsProcess_ = tab_ == nullptr;
    if (tab_ == nullptr) {
        making_ = true;
        ++preparing_;
        webkit_web_view_load_uri(view_, kBlankPage);
    } else {
        webkit_web_view_restore_session_state(view_, tab_.get());
    }
    // What the last page left in the memory cache serves only another page of its own site.
    if (!lastPageUri_.empty() && !MayShareMemoryCache(lastPageUri_, uri)) {
        ++preparing_;
        questions_.Clear(WEBKIT_WEBSITE_DATA_MEMORY_CACHE, [this, visit = visits_.Current()](bool) {
            if (visits_.IsCurrent(visit)) PreparedOne();
        });
    }
    lastPageUri_ = uri;
    pendingUri_ = std::move(uri);
    if (preparing_ == 0) {
        Ready();
        return;
    }
    // A process that is slow to make ready delays the page, never holds it for good.
    patience_ = Glib::signal_timeout().connect(
        [this] {
            GuardCallback([&] { PatienceOver(); });
            return false;
        },
        kPreparePatienceMs);
}

void NewTab::PatienceOver() {
    if (!making_) {
        Ready();
        return;
    }
    patience_ = Glib::signal_timeout().connect(
        [this] {
            // Its end (OnProcessEnded) starts the page, in a fresh process.
            if (making_) webkit_web_view_terminate_web_process(view_);
            return false;
        },
        kEmptyPagePatienceMs - kPreparePatienceMs);
}

void NewTab::Drop() {
    patience_.disconnect();
    preparing_ = 0;
    pendingUri_.reset();
}

bool NewTab::TakeLoadEvent(std::string_view uri, WebKitLoadEvent event) {
    if (!making_) return false;
    // Even when the page it was made for has been dropped meanwhile (Stop Check).
    if (uri == kBlankPage) {
        if (event == WEBKIT_LOAD_FINISHED) {
            tab_.reset(webkit_web_view_get_session_state(view_));
            making_ = false;
            PreparedOne();
        }
        return true;
    }
    making_ = false;  // the page, started after waiting long, took its place
    return false;
}

bool NewTab::OwnsLoadOf(std::string_view uri) const { return making_ && uri == kBlankPage; }

void NewTab::OnProcessEnded() {
    if (!making_) return;
    making_ = false;
    // From the main loop: a load asked inside the engine's report of the end is taken for the
    // process that ended (the view still tells the empty page's address as its own).
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this, visit = visits_.Current()] {
            GuardCallback([&] {
                if (visits_.IsCurrent(visit)) PreparedOne();
            });
        },
        *this));
}

void NewTab::PreparedOne() {
    if (preparing_ > 0 && --preparing_ == 0) Ready();
}

void NewTab::Ready() {
    patience_.disconnect();
    preparing_ = 0;
    if (!pendingUri_) return;
    std::string uri = std::move(*pendingUri_);
    pendingUri_.reset();
    if (onReady) onReady(std::move(uri));
}

}  // namespace kestrova
