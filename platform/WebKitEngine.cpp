#include "platform/WebKitEngine.h"

#include "platform/EngineSetup.h"
#include "platform/ErrorReport.h"

namespace kestrova {

WebKitEngine::WebKitEngine(Options options)
    : context_(MakeEngineContext(options.memoryLimitMiB)),
      page_(std::make_unique<PageView>(context_.get())) {
    page_->onRead = [this](DocumentSnapshot snapshot) { Complete(std::move(snapshot)); };
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

WebKitEngine::~WebKitEngine() {
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    page_.reset();
}

void WebKitEngine::Navigate(const std::string& address) {
    // A navigation from outside the completion handler starts a run: the run sees every site as
    // it is now, not as an earlier run fetched it.
    if (!raisingCompletion_) ForgetCachedPages();
    page_->Load(address);
}

void WebKitEngine::Stop() { page_->Stop(); }

void WebKitEngine::ForgetCachedPages() {
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(context_.get()),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr,
                                      nullptr);
}

void WebKitEngine::Complete(DocumentSnapshot snapshot) {
    document_ = std::move(snapshot);
    if (!onDocumentComplete) return;
    const char* uri = webkit_web_view_get_uri(page_->View());
    const std::string url = uri != nullptr ? uri : "";
    const bool outer = raisingCompletion_;
    raisingCompletion_ = true;
    GuardCallback([&] { onDocumentComplete(url); });
    raisingCompletion_ = outer;
}

void WebKitEngine::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download,
                                     gpointer) noexcept {
    webkit_download_cancel(download);
}

}  // namespace kestrova
