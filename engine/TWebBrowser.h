#pragma once
// The browser component: navigates, stops, and hands over the completed page's body markup.

#include <memory>
#include <string>

#include "engine/BrowserEngine.h"
#include "platform/TObject.h"

class TWebBrowser : public TObject {
public:
    class Body {
    public:
        explicit Body(const std::string& html) : html_(html) {}
        const std::string& innerHTML() const { return html_; }

    private:
        const std::string& html_;
    };

    class Document {
    public:
        explicit Document(const kestrova::DocumentSnapshot& snapshot) : snapshot_(snapshot) {}
        // Fails with "Method 'body' not supported by automation object" for a document that
        // has no body.
        Body body() const;

    private:
        const kestrova::DocumentSnapshot& snapshot_;
    };

    explicit TWebBrowser(std::unique_ptr<kestrova::BrowserEngine> engine);

    Gtk::Widget& Widget() { return engine_->Widget(); }
    // `following`: the entries the run asks for next, at most LookAhead() of them.
    void Navigate(const std::string& address, const std::vector<std::string>& following = {}) {
        engine_->Navigate(address, following);
    }
    int LookAhead() const { return engine_->LookAhead(); }
    void Stop() { engine_->Stop(); }
    // The document the component holds now; fails when it holds none yet.
    Document GetDocument() const;
    // Why the page last completed is no answer about its site (it could not be loaded, or its
    // server answered with an error), in words for the user; empty when it is one.
    std::string PageProblem() const;
    // Whether the page last completed was loaded at all (it may still have answered an error).
    bool PageLoaded() const;

    // Bound by the window to its completion handler.
    using TDocumentCompleteEvent = std::function<void(TObject* Sender, const std::string& URL)>;
    TDocumentCompleteEvent OnDocumentComplete;
    // Bound by the window to what it does when a run cannot start; `Why` is for the user.
    using TRunRefusedEvent = std::function<void(TObject* Sender, const std::string& Why)>;
    TRunRefusedEvent OnRunRefused;

private:
    std::unique_ptr<kestrova::BrowserEngine> engine_;
};
