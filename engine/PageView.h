#pragma once
// One web view that loads the pages it is asked for and reads each page's body once the page has
// settled. It reads WebKit's events, tells them to the page's lifecycle (engine/core/PageLife.h)
// and carries out the step that gives; the parts it owns do the rest, each answering by callback:
// making the view ready for a page (NewTab), following the page's requests (PageRequests),
// reading early where that reads the same (EarlyRead), and forgetting the site once the page is
// done with (SiteForgetting). Every load it is asked for ends in exactly one read: a page, an
// empty document, or a failed fetch.

#include <sigc++/connection.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "engine/Confinement.h"
#include "engine/EarlyRead.h"
#include "engine/NewTab.h"
#include "engine/PageRequests.h"
#include "engine/SiteForgetting.h"
#include "engine/ViewQuestions.h"
#include "engine/core/DocumentSnapshot.h"
#include "engine/core/PageClock.h"
#include "engine/core/PageLife.h"
#include "engine/core/ReadTally.h"
#include "platform/GObjectPtr.h"

namespace Gtk {
class Widget;
}

namespace kestrova {

class PageView : public sigc::trackable {
public:
    // The guard, if any, ends web processes that hold too much; the tally, if any, counts how
    // pages are read. Both outlive the view. `readBothWays`: a page that could be read at its
    // load is read then and again by the settle rule, and the settle rule's read is reported.
    // `deadlines`: how long a page may take.
    PageView(WebKitWebContext* context, WebProcessMemoryGuard* guard, ReadTally* tally = nullptr,
             bool readBothWays = false, Deadlines deadlines = {});
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    ~PageView();

    Gtk::Widget& Widget() { return *widget_; }
    WebKitWebView* View() const { return view_.get(); }

    // Asks for the page at an address, as an address bar reads it; returns at once.
    void Load(const std::string& address);
    // Abandons a page that is still loading. A page that has finished loading is still read and
    // reported: it is read at once, as it stands.
    void Stop();
    // Lets go of the page held: nothing of it runs on or is reported until the next Load. Then
    // forgets everything the view's sites left (cookies, storage, service workers, the window's
    // name); the view is fresh again once that is done.
    void Retire();
    // Whether no site has left anything in the view: never used, or retired and forgotten (and
    // what its web process holds is known, if it was asked).
    bool Fresh() const { return forgetting_.Fresh(); }
    // What the view's web process held of its own when its page was retired, as the process
    // itself tells; none when no document was shown since, or it could not tell.
    std::optional<unsigned long long> OwnMemoryAtRetire() const {
        return forgetting_.OwnMemoryAtRetire();
    }
    // Whether the view, retired, is still forgetting its site and may yet be fresh: it has not
    // been found to keep anything, and was retired a moment ago.
    bool Forgetting() const {
        return forgetting_.Forgetting(life_.CurrentStage() == Stage::Retired);
    }
    // Whether the view was found to keep what its site left (a service worker, a clear that
    // failed): it never serves another page.
    bool KeepsSiteData() const { return forgetting_.KeepsSiteData(); }

    // Raised once a retired view has forgotten its site and is fresh again.
    std::function<void()> onFresh;
    // Raised once the view is found to keep what its site left.
    std::function<void()> onKeepsSiteData;
    // Raised once a retired view's web process has answered what it holds (or failed to), before
    // the view is fresh.
    std::function<void()> onOwnMemory;
    // Its page is on its way, loading, or loaded and being judged or read: it takes a share of
    // the machine's cores. A page left to the settle rule only waits, using little of them.
    bool Busy() const;
    // Whether its page is asked for and not yet read: something of ours waits on it.
    bool Awaiting() const { return newTab_.Preparing() || life_.Awaiting(); }
    // Raised from the main loop once its page is left to the settle rule.
    std::function<void()> onOnlyWaits;

    // Raised on the GUI thread, outside WebKit's own signal emission, with each page read.
    std::function<void(DocumentSnapshot)> onRead;

private:
    void ConnectSignals();
    void StartVisit(std::string uri);
    void Carry(const Step& step);
    void WatchWhileAwaited();
    void ReadBody(Tickets::Ticket ticket);
    void ReadAnswersBody(Tickets::Ticket ticket, std::optional<std::string> body);
    void FinishRead(Tickets::Ticket ticket, DocumentSnapshot snapshot);
    void CompleteLater(DocumentSnapshot snapshot, Tickets::Ticket ticket);
    void EndWebProcessSoon();
    void RequestsChanged();

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self) noexcept;
    static gboolean OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                gpointer self) noexcept;
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
    static void OnUriChanged(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnProgress(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) noexcept;
    static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource,
                                      WebKitURIRequest*, gpointer self) noexcept;

    WebProcessMemoryGuard* const guard_;
    GObjectPtr<WebKitWebView> view_;  // our own reference: the view outlives its parent
    Gtk::Widget* widget_ = nullptr;   // the view's C++ wrapper, owned by the view
    ViewQuestions questions_;
    PageLife life_;
    sigc::connection watchdog_;  // runs only while something of ours waits on the web process
    PageRequests requests_;
    NewTab newTab_;
    EarlyRead earlyRead_;
    SiteForgetting forgetting_;
    PageClock clock_;
};

}  // namespace kestrova
