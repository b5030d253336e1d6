/*
 * Forwards the engine's two events to the window's handlers and turns its latest snapshot into a
 * document, a problem text or an exception. Document and Body hold references into that snapshot,
 * not copies, so they must not outlive it.
 */
#include "engine/TWebBrowser.h"

#include "platform/core/Errors.h"

TWebBrowser::Body TWebBrowser::Document::body() const {
    if (!snapshot_.hasBody) throw kestrova::EOleError::MethodNotSupported("body");
    return Body(snapshot_.bodyHtml);
}

TWebBrowser::TWebBrowser(std::unique_ptr<kestrova::BrowserEngine> engine)
    : engine_(std::move(engine)) {
    // The handler is looked up at each event, so it may be bound after construction, or not at
    // all.
    engine_->onDocumentComplete = [this](const std::string& url) {
        if (OnDocumentComplete) OnDocumentComplete(this, url);
    };
    engine_->onRunRefused = [this](const std::string& why) {
        if (OnRunRefused) OnRunRefused(this, why);
    };
}

TWebBrowser::Document TWebBrowser::GetDocument() const {
    const auto& snapshot = engine_->Document();
    if (!snapshot) throw kestrova::EOleError("The browser holds no document");
    if (!snapshot->failure.empty()) {
        // The engine's words, without trailing blanks, control characters or full stops.
        std::string text = snapshot->failure;
        // "Timed out.. " becomes "Timed out". The cast keeps UTF-8 bytes above 127 from comparing
        // as negative and being cut.
        while (!text.empty() &&
               (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) {
            text.pop_back();
        }
        throw kestrova::EOleError(text);
    }
    return Document(*snapshot);
}

std::string TWebBrowser::PageProblem() const {
    const auto& snapshot = engine_->Document();
    return snapshot ? kestrova::PageProblem(*snapshot) : std::string();
}

bool TWebBrowser::PageLoaded() const {
    const auto& snapshot = engine_->Document();
    // True before the first page as well, when nothing has failed yet.
    return !snapshot || snapshot->notLoaded.empty();
}
