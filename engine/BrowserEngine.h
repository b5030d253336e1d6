#pragma once
// What the check run needs of a web engine. The window holds a real one; tests of the run's
// logic hold a scripted one.

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/DocumentSnapshot.h"

namespace kestrova {

class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    // The widget to place on the window.
    virtual Gtk::Widget& Widget() = 0;
    // Asks for a page; returns at once. Its completion is reported later, or, for the first
    // page of a run, the run's refusal. `following` are the
    // entries the run will ask for next, in order, at most LookAhead() of them: the engine may
    // start loading them already; only when pages are fetched changes, never what is reported.
    virtual void Navigate(const std::string& address,
                          const std::vector<std::string>& following) = 0;
    // How many of the following entries the engine can use.
    virtual int LookAhead() const { return 0; }
    // Abandons loading under way; returns at once.
    virtual void Stop() = 0;
    // The document held now, or nothing before the first completion.
    virtual const std::optional<DocumentSnapshot>& Document() const = 0;

    // Raised, on the GUI thread, once a page has finished loading and its document is held.
    std::function<void(const std::string& url)> onDocumentComplete;
    // Raised, on the GUI thread, when the run a navigation started cannot go ahead (pages cannot
    // be loaded safely here): no page is loaded, and `why` says so in a sentence for the user.
    std::function<void(const std::string& why)> onRunRefused;
};

}  // namespace kestrova
