/*
 * Turns WebKit's asynchronous calls, which report to a C function with a bare pointer, into calls
 * that answer a std::function. Each question moves its callback to the heap through Keep and
 * passes that pointer as user data. The matching On... handler finishes the call, gathers value
 * and error into one result and hands both to Deliver, which takes the callback back and runs it
 * unless the call was cancelled. One cancellable, shared by all questions of a ViewQuestions,
 * decides whether answers still arrive.
 */
#include "engine/ViewQuestions.h"

#include <memory>

#include "engine/EngineSetup.h"
#include "platform/ErrorReport.h"

namespace kestrova {
namespace {

template <typename Answer>
using Answered = std::function<void(Answer)>;

// Cancelled only when the view is being destroyed: nothing of the asker may be touched then.
bool ViewGone(const GError* error) {
    return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Ownership leaves C++ here, so each kept callback must reach Deliver exactly once: without that
// it leaks, and a second time would free it twice.
template <typename Answer>
Answered<Answer>* Keep(Answered<Answer> answered) {
    return std::make_unique<Answered<Answer>>(std::move(answered)).release();
}

template <typename Answer>
void Deliver(gpointer data, Answer answer, const GError* error) {
    // Owned again before the check for cancellation, so that a callback that is not run is freed
    // too.
    const std::unique_ptr<Answered<Answer>> answered(static_cast<Answered<Answer>*>(data));
    if (ViewGone(error)) return;
    GuardCallback([&] { (*answered)(std::move(answer)); });
}

template <JSCValue* (*Finish)(WebKitWebView*, GAsyncResult*, GError**)>
void OnScriptDone(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* error = nullptr;
    ScriptResult answer;
    answer.value.reset(Finish(WEBKIT_WEB_VIEW(view), result, &error));
    answer.error.reset(error);
    // `error` stays readable after the move: Deliver's own `answer` parameter owns it, and Deliver
    // looks at it before passing the answer on.
    Deliver(data, std::move(answer), error);
}

void OnMessageAnswered(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* error = nullptr;
    MessageResult answer;
    answer.answer.reset(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
    answer.error.reset(error);
    Deliver(data, std::move(answer), error);
}

void OnDataFetched(GObject* resource, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    gsize size = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> bytes(
        webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result, &size,
                                            &rawError),
        &g_free);
    const ErrorPtr error(rawError, &g_error_free);
    ResourceData answer;
    answer.fetched = bytes != nullptr;
    // A view into `bytes`, not a copy: the buffer is freed when this handler returns, after the
    // callback has run.
    if (answer.fetched) answer.bytes = {reinterpret_cast<const char*>(bytes.get()), size};
    answer.response = webkit_web_resource_get_response(WEBKIT_WEB_RESOURCE(resource));
    Deliver(data, answer, error.get());
}

void OnCleared(GObject* manager, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    const bool cleared = webkit_website_data_manager_clear_finish(
        WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &rawError);
    const ErrorPtr error(rawError, &g_error_free);
    Deliver(data, cleared, error.get());
}

}  // namespace

GVariant* MessageResult::Parameters(const char* type) const {
    // Borrowed from `answer`, so the result is usable only while this MessageResult lives.
    GVariant* parameters =
        answer != nullptr ? webkit_user_message_get_parameters(answer.get()) : nullptr;
    return parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type))
               ? parameters
               : nullptr;
}

ViewQuestions::ViewQuestions(WebKitWebView* view)
    : view_(view), cancellable_(g_cancellable_new()) {}

// The cancellable is never reset: a question asked after this is cancelled as well. Calling it
// again, as the destructor does, changes nothing.
void ViewQuestions::Cancel() { g_cancellable_cancel(cancellable_.get()); }

void ViewQuestions::Evaluate(const char* script, std::function<void(ScriptResult)> answered) {
    webkit_web_view_evaluate_javascript(
        view_, script, -1, kScriptWorld, nullptr, cancellable_.get(),
        &OnScriptDone<webkit_web_view_evaluate_javascript_finish>, Keep(std::move(answered)));
}

void ViewQuestions::Call(const char* functionBody, std::function<void(ScriptResult)> answered) {
    // The -1 has WebKit measure the null-terminated body itself; the null after it means the
    // function gets no arguments.
    webkit_web_view_call_async_javascript_function(
        view_, functionBody, -1, nullptr, kScriptWorld, nullptr, cancellable_.get(),
        &OnScriptDone<webkit_web_view_call_async_javascript_function_finish>,
        Keep(std::move(answered)));
}

void ViewQuestions::Send(const char* message, std::function<void(MessageResult)> answered) {
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(message, nullptr),
                                         cancellable_.get(), &OnMessageAnswered,
                                         Keep(std::move(answered)));
}

void ViewQuestions::FetchData(WebKitWebResource* resource,
                              std::function<void(ResourceData)> answered) {
    // The view takes no part in this call; only the shared cancellable ties the answer to it.
    webkit_web_resource_get_data(resource, cancellable_.get(), &OnDataFetched,
                                 Keep(std::move(answered)));
}

void ViewQuestions::Clear(WebKitWebsiteDataTypes types, std::function<void(bool)> answered) {
    // A timespan of 0 clears data of any age, not just recent data.
    webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view_), types, 0,
                                      cancellable_.get(), &OnCleared, Keep(std::move(answered)));
}

}  // namespace kestrova
