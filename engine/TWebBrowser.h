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

    // Bound by the window to its completion handler.
    using TDocumentCompleteEvent = std::function<void(TObject* Sender, const std::string& URL)>;
    TDocumentCompleteEvent OnDocumentComplete;

private:
    std::unique_ptr<kestrova::BrowserEngine> engine_;
};
