#pragma once
// One web view that loads the pages it is asked for and reads each page's body once the page has
// settled. It reports a read only for the load it was asked for (followed through the page's own
// redirects) or for a genuine later load of the page itself. Every answer that ends a load is
// reported; a page that never finishes loading keeps it waiting until Stop, and a page that never
// yields is ended.

#include <gio/gio.h>
#include <glibmm/main.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/BrowserEngine.h"
#include "platform/GObjectPtr.h"

namespace Gtk {
class Widget;
}

namespace kestrova {

class WebProcessMemoryGuard;

class PageView : public sigc::trackable {
public:
    // The guard, if any, ends web processes that hold too much; it outlives the view.
    PageView(WebKitWebContext* context, WebProcessMemoryGuard* guard);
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
    // Lets go of the page held: nothing of it runs on or is reported until the next Load.
    void Retire();
    // A page loaded ahead of its turn has nothing waiting on it yet: one that stops answering
    // even while it loads is ended then, and EndedWhileLoading() says so until the next Load.
    void SetLoadedAhead(bool ahead) { loadedAhead_ = ahead; }
    bool EndedWhileLoading() const { return endedWhileLoading_; }

    // Raised on the GUI thread, outside WebKit's own signal emission, with each page read.
    std::function<void(DocumentSnapshot)> onRead;

private:
    // Where the load we wait for stands. Only a load seen to commit or to fail raises its
    // FINISHED; a cancelled load's late FINISHED meets another state and is dropped.
    enum class Stage { Idle, Requested, Started, Committed, Failed, Settling, Reading };

    bool AwaitingOurLoad() const { return load_ != Stage::Idle; }
    bool MayFollowPageNavigation(const char* uri) const;
    bool EndedWhenUnresponsive() const;
    void ForgetPreviousLoad();
    void ConnectSignals();
    void LoadOurs(const std::string& uri);
    void StartSettling();
    void AskHowLongQuiet();
    void OnQuietFor(double domQuietMs);
    void ReadBody(bool sameDocumentProbe);
    void CompleteEmptyLater();
    void Complete(DocumentSnapshot snapshot);
    bool CheckResponsiveness();
    void EndStuckWebProcess();
    void ForgetWebProcess();
    void ForgetResourcesInFlight();

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self) noexcept;
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) noexcept;
    static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer) noexcept;
    static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                   gpointer) noexcept;
    static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept;
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
    static void OnUriChanged(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) noexcept;
    static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource,
                                      WebKitURIRequest*, gpointer self) noexcept;
    static void OnResourceFinished(WebKitWebResource* resource, gpointer self) noexcept;
    static void OnQuietAnswer(GObject* view, GAsyncResult* result, gpointer self) noexcept;
    static void OnBodyRead(GObject* view, GAsyncResult* result, gpointer self) noexcept;
    static void OnPing(GObject* view, GAsyncResult* result, gpointer self) noexcept;

    WebProcessMemoryGuard* const guard_;
    GObjectPtr<WebKitWebView> view_;  // our own reference: the view outlives its parent
    Gtk::Widget* widget_ = nullptr;   // the view's C++ wrapper, owned by the view
    GObjectPtr<GCancellable> cancellable_;
    sigc::connection watchdog_;
    sigc::connection settleTimer_;

    Stage load_ = Stage::Idle;
    std::string key_;                    // the URI of the load we asked for
    std::string documentUri_;            // the address of the document the view holds
    bool sameDocumentExpected_ = false;  // our load only moves within the held document
    bool laterLoadAllowed_ = false;      // the page may start a load of its own
    bool retired_ = false;               // nothing is held for anyone
    bool loadedAhead_ = false;           // see SetLoadedAhead
    bool endedWhileLoading_ = false;
    int pageRedirects_ = 0;                 // navigations the page made itself before its read
    unsigned generation_ = 0;               // counts our navigations, stops and the page's moves
    unsigned answerGeneration_ = 0;         // the generation an awaited script answer belongs to
    bool refusedMainResponse_ = false;      // the awaited page's answer shows no document
    bool webProcessRunning_ = false;        // a page has been asked for since the process started
    std::int64_t pingSentAt_ = 0;           // monotonic time of the unanswered ping, or 0
    std::int64_t settleStartedAt_ = 0;      // monotonic time the page finished loading
    std::int64_t lastNetworkActivity_ = 0;  // monotonic time a request of the page started or ended
    std::vector<GObjectPtr<WebKitWebResource>> resourcesInFlight_;
};

}  // namespace kestrova
