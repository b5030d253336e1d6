#pragma once
// The browser component's engine over WebKitGTK: web processes that run confined and bounded,
// and views that load the pages asked for and raise a completion once a page has settled and
// its body is read (see PageView). Each page is loaded as by a new visitor, in a view whose
// website data are its own and hold nothing of another site. While the run waits for one page, the
// entries that follow are already loading in further views, each in a web process of its own;
// a page read ahead of its turn keeps only its read and frees its view for the next entry, so
// that a page that is slow to settle holds up only itself. A page asked for is answered from
// its preload when the entry's text is the one the preload was started with. The run sees the
// same completions, in the same order, as with one view.
// WebKit's own types stay behind this header.

#include <gtkmm/scrolledwindow.h>
#include <sigc++/connection.h>
#include <sigc++/trackable.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/BrowserEngine.h"
#include "engine/BusCheck.h"
#include "engine/Confinement.h"
#include "engine/LauncherCheck.h"
#include "engine/ShownWhileMinimized.h"
#include "engine/ViewPool.h"
#include "engine/core/InFlightLimit.h"
#include "engine/core/PageLife.h"
#include "engine/core/PagesAtWork.h"
#include "engine/core/ReadTally.h"
#include "engine/core/Tickets.h"
#include "platform/GObjectPtr.h"

extern "C" {
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
}

namespace kestrova {

class PageView;

// How far ahead of the run's place pages may be loaded and read, and how much of their reads
// may wait for their turn: a page that takes long to settle is passed by this many.
inline constexpr int kReadAhead = 32;
inline constexpr std::size_t kHeldReadsBytes = std::size_t{64} << 20;

class WebKitEngine : public BrowserEngine, public sigc::trackable {
public:
    struct Options {
        // The most a web process may hold; 0 picks DefaultWebProcessMemoryLimitMiB().
        unsigned memoryLimitMiB = 0;
        // The sandbox's launcher, as WebKit starts it (tests make it unusable).
        std::string sandboxLauncher = kSandboxLauncher;
        // How many pages may be in flight at once; 1 loads one page at a time. 0: as many as
        // the run finds room for (engine/core/InFlightLimit.h), from kPagesInFlight up.
        int pagesInFlight = 0;
        // Entries after the run's place that may be loaded ahead (with more than one in flight).
        int readAhead = kReadAhead;
        // The most pages in flight at work at once (those left to the settle rule only wait, and
        // do not count). 0: as many as the machine has cores while they are all busy, up to all
        // those in flight while they idle (pages waiting on far servers use little of them).
        int pagesAtWork = 0;
        // A page that could be read at its load is read then and again once settled, and the
        // settled read is reported: the two are compared in Reads().
        bool readBothWays = false;
        // How long a page may take before its site is a failed fetch.
        Deadlines deadlines = {};
        // Web processes tell when a scripted page has nothing left to run, and it is read then;
        // without, such a page waits for the settle rule.
        bool followPendingWork = true;
    };

    WebKitEngine() : WebKitEngine(Options{}) {}
    explicit WebKitEngine(Options options);
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;
    ~WebKitEngine() override;

    Gtk::Widget& Widget() override { return box_; }
    void Navigate(const std::string& address, const std::vector<std::string>& following) override;
    int LookAhead() const override {
        return pagesInFlight_.Allowed() > 1 || pagesInFlight_.Adapts() ? readAhead_ : 0;
    }
    void Stop() override;
    const std::optional<DocumentSnapshot>& Document() const override { return document_; }

    // How the pages were read since the engine was made.
    const ReadTally& Reads() const { return tally_; }
    // The pages in flight now: the one the run waits for, if it is not yet read, and those
    // loading ahead of their turn (not those read and held); of them, those at work.
    struct InFlight {
        int pages = 0;
        int atWork = 0;
    };
    InFlight PagesInFlight() const;
    // The view whose page the run waits for, or last had; none when that page was read ahead.
    WebKitWebView* FrontView() const;

private:
    // A page loading, or read, ahead of its turn.
    struct Preload {
        std::string address;                   // the entry's text, as the run will ask for it
        std::unique_ptr<PageView> view;        // while it loads; retired once it is read
        std::optional<DocumentSnapshot> read;  // its read, once made
        std::string uri;                       // where its page was when it was read
    };

    static std::vector<std::string> Addresses(const std::deque<Preload>& preloads);
    bool LetGoToMakeRoom();
    void LetGoOfSpareViewsLater();
    void KeepPagesShown();
    void StartRun(const std::string& address, const std::vector<std::string>& following);
    void RefuseRun(const std::string& why);
    void LoadFor(const std::string& address, const std::vector<std::string>& following);
    void LoadAhead();
    bool SampleCpu();
    // The pages in flight as the count of those that may be counts them: the page the run waits
    // for, or last had, and those loading ahead; of them, those at work.
    InFlight Counted() const;
    void DropPreloads();
    void OnRead(const PageView* view, DocumentSnapshot snapshot);
    void CompleteLater(DocumentSnapshot snapshot, std::string url);
    void Complete(DocumentSnapshot snapshot, const std::string& url);

    const std::string sandboxLauncher_;
    const int readAhead_;
    InFlightLimit pagesInFlight_;
    PagesAtWork pagesAtWork_;
    const std::set<int> cores_;    // those this program may run on, whose idle time it samples
    sigc::connection cpuSamples_;  // while a run may load ahead
    const bool readBothWays_;
    const Deadlines deadlines_;
    ReadTally tally_;
    WebProcessMemoryGuard memoryGuard_;
    GObjectPtr<WebKitWebContext> context_;
    Gtk::ScrolledWindow box_;  // the component's box on the window, which clips the views
    ViewPool pool_;            // its views, mapped where the window has no room
    std::unique_ptr<LauncherCheck> launcherCheck_;              // of the run started last
    std::unique_ptr<BusCheck> busCheck_;                        // of the run started last
    std::unique_ptr<ShownWhileMinimized> shownWhileMinimized_;  // for the window the box is on
    sigc::connection windowRealized_;
    unsigned loadsAsked_ = 0;             // entries asked for: none from a completion ends the run
    std::unique_ptr<PageView> front_;     // the view whose page the run waits for or last had
    std::deque<Preload> preloads_;        // in the order the run will ask for them
    std::vector<std::string> following_;  // the entries after the run's place, as last told
    Tickets answers_;                     // renewed by each navigation: a late preload answer drops
    bool raisingCompletion_ = false;      // the completion handler runs now
    std::optional<DocumentSnapshot> document_;
};

}  // namespace kestrova
