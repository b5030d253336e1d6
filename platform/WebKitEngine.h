#pragma once
// The browser component's engine over WebKitGTK: an ephemeral context whose web processes run
// confined and bounded, and views that load the pages asked for and raise a completion once a
// page has settled and its body is read (see PageView). While the run waits for one page, the
// entries that follow are already loading in further views, each in a web process of its own;
// a page asked for is answered from its preload when the entry's text is the one the preload
// was started with. The run sees the same completions, in the same order, as with one view.

#include <gtkmm/fixed.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BrowserEngine.h"
#include "platform/Confinement.h"
#include "platform/GObjectPtr.h"
#include "platform/PageView.h"

namespace kestrova {

// Pages loading at once during a run: the one the run waits for and the next ones.
inline constexpr int kPagesInFlight = 4;

class WebKitEngine : public BrowserEngine, public sigc::trackable {
public:
    struct Options {
        // The most a web process may hold; 0 picks DefaultWebProcessMemoryLimitMiB().
        unsigned memoryLimitMiB = 0;
        // The sandbox's launcher, as WebKit starts it (tests make it unusable).
        std::string sandboxLauncher = kSandboxLauncher;
        // 1 loads one page at a time.
        int pagesInFlight = kPagesInFlight;
    };

    WebKitEngine() : WebKitEngine(Options{}) {}
    explicit WebKitEngine(Options options);
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;
    ~WebKitEngine() override;

    Gtk::Widget& Widget() override { return views_; }
    void Navigate(const std::string& address, const std::vector<std::string>& following) override;
    int LookAhead() const override { return pagesInFlight_ - 1; }
    void Stop() override;
    const std::optional<DocumentSnapshot>& Document() const override { return document_; }

    // The view whose page the run waits for, or last had.
    WebKitWebView* FrontView() const { return front_->View(); }

private:
    // A page loading, or read, ahead of its turn.
    struct Preload {
        std::string address;  // the entry's text, as the run will ask for it
        std::unique_ptr<PageView> view;
        std::optional<DocumentSnapshot> read;  // its read, once made
    };

    std::unique_ptr<PageView> NewView();
    std::unique_ptr<PageView> SpareView();
    void Retire(std::unique_ptr<PageView> view);
    void ReleaseSpareViewsLater();
    void LoadAhead(const std::vector<std::string>& following);
    void DropPreloads(std::deque<Preload>& preloads);
    void OnRead(const PageView* view, DocumentSnapshot snapshot);
    void CompleteLater(DocumentSnapshot snapshot);
    void ForgetCachedPages();
    void Complete(DocumentSnapshot snapshot);

    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept;

    const std::string sandboxLauncher_;
    const int pagesInFlight_;
    std::optional<std::string> sandboxProblem_;  // checked before the first page
    WebProcessMemoryGuard memoryGuard_;
    GObjectPtr<WebKitWebContext> context_;
    Gtk::Fixed views_;                 // every view, mapped where the window has no room
    std::unique_ptr<PageView> front_;  // the view whose page the run waits for or last had
    std::deque<Preload> preloads_;     // in the order the run will ask for them
    std::vector<std::unique_ptr<PageView>> spare_;
    unsigned answers_ = 0;            // counts navigations: a late answer from a preload is dropped
    bool raisingCompletion_ = false;  // the completion handler runs now
    std::optional<DocumentSnapshot> document_;
};

}  // namespace kestrova
