#include "platform/WebKitEngine.h"

#include "platform/EngineSetup.h"
#include "platform/ErrorReport.h"
#include "platform/core/Errors.h"

namespace kestrova {

WebKitEngine::WebKitEngine(Options options)
    : sandboxLauncher_(std::move(options.sandboxLauncher)),
      memoryGuard_(options.memoryLimitMiB != 0 ? options.memoryLimitMiB
                                               : DefaultWebProcessMemoryLimitMiB()),
      context_(MakeEngineContext(memoryGuard_.LimitMiB())),
      page_(std::make_unique<PageView>(context_.get(), &memoryGuard_)) {
    page_->onRead = [this](DocumentSnapshot snapshot) { Complete(std::move(snapshot)); };
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

WebKitEngine::~WebKitEngine() {
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    page_.reset();
}

void WebKitEngine::Navigate(const std::string& address) {
    // WebKit would end the whole program when its sandbox cannot start: no page is loaded
    // unconfined, and the user is told why.
    if (!sandboxProblem_) sandboxProblem_ = WhyWebContentCannotBeConfined(sandboxLauncher_);
    if (!sandboxProblem_->empty()) throw EOleError(*sandboxProblem_);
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
