#pragma once
// The browser component's engine: a WebKitWebView with an ephemeral context. It raises a
// completion only for the load it was asked for (or a genuine later load of the page itself),
// after it has taken the page's body markup. Every answer that ends a load completes it; a page
// that never finishes loading keeps it waiting until Stop, and a page that never yields is ended
// once nothing of ours waits on it.

#include <gio/gio.h>
#include <glibmm/main.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/BrowserEngine.h"
#include "platform/GObjectPtr.h"

namespace kestrova {

class WebKitEngine : public BrowserEngine, public sigc::trackable {
public:
    struct Options {
        // The most the web process may hold before the engine ends it; 0 picks a quarter of
        // the machine's memory, at least 1 GiB.
        unsigned memoryLimitMiB = 0;
    };

    WebKitEngine() : WebKitEngine(Options{}) {}
    explicit WebKitEngine(Options options);
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;
    ~WebKitEngine() override;

    Gtk::Widget& Widget() override { return *widget_; }
    void Navigate(const std::string& address) override;
    void Stop() override;
    const std::optional<DocumentSnapshot>& Document() const override { return document_; }

private:
    // Where the load we wait for stands. Only a load seen to commit or to fail raises its
    // FINISHED; a cancelled load's late FINISHED meets another state and is dropped.
    enum class Load { Idle, Requested, Started, Committed, Failed, Reading };

    bool AwaitingOurLoad() const { return load_ != Load::Idle; }
    void ConnectSignals();
    void LoadOurs(const std::string& uri);
    void ReadBody(bool sameDocumentProbe);
    void CompleteEmptyLater();
    void Complete(DocumentSnapshot snapshot);
    void ForgetCachedPages();
    bool CheckResponsiveness();
    void EndStuckWebProcess();
    void ForgetWebProcess();

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self) noexcept;
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) noexcept;
    static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer) noexcept;
    static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                   gpointer self) noexcept;
    static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept;
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
    static void OnUriChanged(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer self) noexcept;
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) noexcept;
    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept;
    static void OnBodyRead(GObject* view, GAsyncResult* result, gpointer self) noexcept;
    static void OnPing(GObject* view, GAsyncResult* result, gpointer self) noexcept;

    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitWebView> view_;  // our own reference: the view outlives its parent
    Gtk::Widget* widget_ = nullptr;   // the view's C++ wrapper, owned by the view
    GObjectPtr<GCancellable> cancellable_;
    sigc::connection watchdog_;

    Load load_ = Load::Idle;
    std::string key_;                    // the URI of the load we asked for
    std::string documentUri_;            // the address of the document the view holds
    bool sameDocumentExpected_ = false;  // our load only moves within the held document
    unsigned generation_ = 0;            // counts our navigations and stops
    unsigned readingGeneration_ = 0;     // the generation a body read belongs to
    bool refusedMainResponse_ = false;   // the awaited page's answer shows no document
    bool webProcessRunning_ = false;     // a page has been asked for since the process started
    bool raisingCompletion_ = false;     // the completion handler runs now
    std::int64_t pingSentAt_ = 0;        // monotonic time of the unanswered ping, or 0
    std::optional<DocumentSnapshot> document_;
};

}  // namespace kestrova
