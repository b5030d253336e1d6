#pragma once
// The browser component's engine over WebKitGTK: an ephemeral context whose web processes run
// confined and bounded, and a view that loads each page asked for and raises its completion once
// the page has settled and its body is read (see PageView).

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/BrowserEngine.h"
#include "platform/Confinement.h"
#include "platform/GObjectPtr.h"
#include "platform/PageView.h"

namespace kestrova {

class WebKitEngine : public BrowserEngine {
public:
    struct Options {
        // The most a web process may hold; 0 picks DefaultWebProcessMemoryLimitMiB().
        unsigned memoryLimitMiB = 0;
        // The sandbox's launcher, as WebKit starts it (tests make it unusable).
        std::string sandboxLauncher = kSandboxLauncher;
    };

    WebKitEngine() : WebKitEngine(Options{}) {}
    explicit WebKitEngine(Options options);
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;
    ~WebKitEngine() override;

    Gtk::Widget& Widget() override { return page_->Widget(); }
    void Navigate(const std::string& address) override;
    void Stop() override;
    const std::optional<DocumentSnapshot>& Document() const override { return document_; }

private:
    void ForgetCachedPages();
    void Complete(DocumentSnapshot snapshot);

    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept;

    const std::string sandboxLauncher_;
    std::optional<std::string> sandboxProblem_;  // checked before the first page
    WebProcessMemoryGuard memoryGuard_;
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<PageView> page_;
    bool raisingCompletion_ = false;  // the completion handler runs now
    std::optional<DocumentSnapshot> document_;
};

}  // namespace kestrova
