#pragma once
// One web view that loads the pages it is asked for and reads each page's body once the page has
// settled. It reads the facts from WebKit, tells them to the page's lifecycle (PageLife), and
// carries out the step that gives. Every load it is asked for ends in exactly one read: a page,
// an empty document, or a failed fetch.

#include <gio/gio.h>
#include <sigc++/connection.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Confinement.h"
#include "engine/core/DocumentSnapshot.h"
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
    bool Fresh() const { return !holdsSiteData_ && forgetting_ == 0 && !askingOwnMemory_; }
    // What the view's web process held of its own when its page was retired, as the process
    // itself tells; none when no document was shown since, or it could not tell.
    std::optional<unsigned long long> OwnMemoryAtRetire() const { return ownMemory_; }
    // Whether the view, retired, is still forgetting its site and may yet be fresh: it has not
    // been found to keep anything, and was retired a moment ago.
    bool Forgetting() const;
    // Whether the view was found to keep what its site left (a service worker, a clear that
    // failed): it never serves another page.
    bool KeepsSiteData() const { return keepsSiteData_; }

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
    // Raised from the main loop once its page is left to the settle rule.
    std::function<void()> onOnlyWaits;

    // Raised on the GUI thread, outside WebKit's own signal emission, with each page read.
    std::function<void(DocumentSnapshot)> onRead;

    // An asynchronous request of ours and the ticket its answer must carry.
    struct Pending;

private:
    void PrepareVisit(std::string uri);
    void PreparedOne();
    void StartVisit();
    void DropVisitBeingPrepared();
    void ConnectSignals();
    void Carry(const Step& step);
    void WatchWhileAwaited();
    void SendScript(const char* script, Tickets::Ticket ticket, GAsyncReadyCallback done);
    void ReadBody(Tickets::Ticket ticket, GAsyncReadyCallback done = &PageView::OnBodyRead);
    void CheckSource();
    void OnSourceVerdict(Tickets::Ticket ticket, std::string_view whyItMayChange);
    // What the page's web process answered: why the page may still change, or its body.
    struct ScriptsAnswer {
        Tickets::Ticket ticket;
        std::string why;
        std::optional<std::string> body;
        bool networkMoved;  // between the question and the answer
    };
    void AskPendingWork(Tickets::Ticket ticket);
    void ConsiderAnswer(ScriptsAnswer answer);
    void AskAgainSoon(Tickets::Ticket ticket);
    void StopAskingAgain();
    void AskWhenNetworkStill();
    // Nothing can change the loaded document before the settle rule would read it: read now.
    void ReadBeforeSettled(Tickets::Ticket ticket);
    // The same, known from its web process, which read the body in that moment.
    void ReadWhenScriptsDone(Tickets::Ticket ticket, std::optional<std::string> body);
    void KeepEarlyRead(Tickets::Ticket ticket, std::string bodyHtml);
    void FinishRead(Tickets::Ticket ticket, DocumentSnapshot snapshot);
    void CompareBothWays(Tickets::Ticket ticket, const DocumentSnapshot& settled);
    void CountDiffering(const std::string& uri);
    void CompleteLater(DocumentSnapshot snapshot, Tickets::Ticket ticket);
    void EndWebProcessSoon();
    void RequestsChanged();
    void ForgetRequestsInFlight(WebKitWebResource* except = nullptr);
    void ForgetSiteData();
    void ClearSiteData();
    void CountWorkers();
    void AskOwnMemory();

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
    static void OnResourceFinished(WebKitWebResource* resource, gpointer self) noexcept;
    static void OnQuietAnswer(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnBodyRead(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnEarlyBodyRead(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnPendingWorkAnswer(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnSourceFetched(GObject* resource, GAsyncResult* result, gpointer pending) noexcept;
    static void OnPing(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnWorkersCounted(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnOwnMemory(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnNameForgotten(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
    static void OnDataForgotten(GObject* manager, GAsyncResult* result, gpointer pending) noexcept;
    static void OnClearedForRetry(GObject* manager, GAsyncResult* result,
                                  gpointer pending) noexcept;
    static void OnMemoryCacheCleared(GObject* manager, GAsyncResult* result,
                                     gpointer pending) noexcept;
    void Forgotten(const Pending& request, bool done);
    void BecameFresh();
    // Marks the view as never fresh again, and says so once.
    void FoundToKeepSiteData();
    void LeaveToSettleRule(const std::string& why);

    WebProcessMemoryGuard* const guard_;
    ReadTally* const tally_;
    const bool readBothWays_;
    GObjectPtr<WebKitWebView> view_;  // our own reference: the view outlives its parent
    Gtk::Widget* widget_ = nullptr;   // the view's C++ wrapper, owned by the view
    GObjectPtr<GCancellable> cancellable_;
    PageLife life_;
    sigc::connection watchdog_;  // runs only while something of ours waits on the web process
    std::vector<GObjectPtr<WebKitWebResource>> requestsInFlight_;
    unsigned networkChanges_ = 0;     // requests started or ended so far
    unsigned networkAtQuestion_ = 0;  // ... when the web process was asked what is pending
    int questionsLeft_ = 0;           // how often it may be asked again for this page
    // While the work its scripts left runs out, the page is asked again until it has, or the
    // settle rule reads it first.
    std::optional<Tickets::Ticket> askingAgain_;
    int askedAgain_ = 0;  // ... how often so far
    sigc::connection askAgain_;
    std::string whyItMayChange_;                // why its source says the page may change
    std::optional<Tickets::Ticket> judged_;     // the load whose source has been judged
    std::optional<Tickets::Ticket> onlyWaits_;  // the load left to the settle rule
    bool scriptsDecide_ = false;                // ... and found to change by its scripts alone
    std::optional<ScriptsAnswer> answerBeforeVerdict_;
    bool refreshHeaderSeen_ = false;  // a resource of the page was answered with one
    // The page to ask about once nothing is in flight.
    std::optional<Tickets::Ticket> askWhenNetworkStill_;
    bool holdsSiteData_ = false;  // a site has been loaded since the view was last forgotten
    int forgetting_ = 0;          // steps of forgetting not yet answered
    // Loads asked for so far: the answers of forgetting and of the count of service workers
    // carry the one they were asked in, and count only within it.
    unsigned visit_ = 0;
    bool knownWithoutWorkers_ = false;  // the page read had no service worker registered
    bool committedThisVisit_ = false;   // a document of the visit's site was shown here
    bool keepsSiteData_ = false;        // found to keep what its site left: never fresh again
    bool askingOwnMemory_ = false;      // retired: its web process is to say what it holds
    bool ownMemoryAsked_ = false;       // ... and has been asked, the empty page being in
    std::optional<unsigned long long> ownMemory_;  // ... and what it answered
    Micros retiredAt_ = 0;
    // Where this page's time goes (ReadTally::times).
    Micros askedAt_ = 0;
    Micros startedAt_ = 0;
    bool startsProcess_ = false;  // the view's first page: its web process starts for it
    bool blankShown_ = false;     // retired, and the empty page is in
    // Reading both ways: the read at load of the page now settling, and the load it belongs to.
    struct EarlyRead {
        Tickets::Ticket ticket;
        std::string uri;
        std::string bodyHtml;
    };
    std::optional<EarlyRead> readAtLoad_;
    // Making the view ready for the next page: a new tab's history, a memory cache of the
    // page's own site. The page waits meanwhile.
    std::unique_ptr<WebKitWebViewSessionState, decltype(&webkit_web_view_session_state_unref)>
        newTab_{nullptr, &webkit_web_view_session_state_unref};
    bool makingNewTab_ = false;              // the empty page of a new tab is loading
    int preparing_ = 0;                      // steps of making ready not yet done
    std::optional<std::string> pendingUri_;  // the page that waits for them
    sigc::connection preparePatience_;
    std::string lastPageUri_;  // the site the memory cache holds resources of
};

}  // namespace kestrova
