#pragma once
// The browser component's engine: a WebKitWebView with an ephemeral context. It raises a
// completion only for the load it was asked for (or a genuine later load of the page itself),
// after it has taken the page's body markup.

#include <gio/gio.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/BrowserEngine.h"
#include "platform/GObjectPtr.h"

namespace kestrova {

class WebKitEngine : public BrowserEngine, public sigc::trackable {
public:
    WebKitEngine();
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
    void ReadBody();
    void Complete(DocumentSnapshot snapshot);

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
    static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer self);
    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
    static void OnBodyRead(GObject* view, GAsyncResult* result, gpointer self);

    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitWebView> view_;  // our own reference: the view outlives its parent
    Gtk::Widget* widget_ = nullptr;   // the view's C++ wrapper, owned by the view
    GObjectPtr<GCancellable> cancellable_;

    Load load_ = Load::Idle;
    std::string key_;                   // the URI of the load we asked for
    unsigned generation_ = 0;           // counts our navigations and stops
    unsigned readingGeneration_ = 0;    // the generation a body read belongs to
    bool refusedMainResponse_ = false;  // we refused the awaited page's response ourselves
    std::optional<DocumentSnapshot> document_;
};

}  // namespace kestrova
