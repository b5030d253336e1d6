// Loaded into every web process of the program: it follows what each page's scripts leave to
// run (StandIns.h, FrameWork.h) and answers the program's questions about a page
// (engine/PendingWorkMessage.h): whether anything the page left can still run soon (Answer.h),
// and what the process holds once the page is gone.

#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <malloc.h>

#include <memory>

#include "engine/PendingWorkMessage.h"
#include "engine/core/ProcessMemory.h"
#include "engine/webprocess/Answer.h"
#include "engine/webprocess/FrameWork.h"
#include "engine/webprocess/StandIns.h"
#include "platform/GObjectPtr.h"

namespace kestrova::webprocess {
namespace {

void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) noexcept {
    const guint64 id = webkit_frame_get_id(frame);
    const guint64 pageId = webkit_web_page_get_id(page);
    if (webkit_frame_is_main_frame(frame)) {
        registry->mainFrames[pageId] = id;
        // A new document in the main frame: the frames of the last one are gone with it.
        ForgetFramesOf(pageId);
    } else {
        ForgetFrame(id);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context == nullptr) return;
    FrameWork& work = registry->frames[id];
    work.page = pageId;
    work.context = JSGlobalContextRetain(context);
    StandInForFrame(context, id, work);
}

// Asked once the page is done with and the empty page is in: what the page left is garbage
// now, so it is collected and the allocators' free memory given back before the process is
// measured, and a process judged by what it keeps rather than by what it has not yet collected.
// No page's script runs in the empty page to tell when its garbage went. The engine's functions
// for it are looked up, not linked: a version without them measures what is left uncollected.
void LetGoOfGarbage(WebKitWebPage* page) {
    if (g_strcmp0(webkit_web_page_get_uri(page), kestrova::kBlankPage) != 0) return;
    using Collect = void (*)(JSContextRef);
    using Release = void (*)();
    static const auto collect =
        reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    static const auto release =
        reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context =
        frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (collect != nullptr && context != nullptr) collect(context);
    if (release != nullptr) release();
    malloc_trim(0);
}

// The answer to kPendingWorkMessage.
GVariant* PendingWorkAnswer(WebKitWebPage* page) {
    const auto [why, body] = Answer(webkit_web_page_get_id(page));
    return g_variant_new("(sms)", why.c_str(), body.has_value() ? body->c_str() : nullptr);
}

// The answer to kOwnMemoryMessage.
GVariant* OwnMemoryAnswer(WebKitWebPage* page) {
    LetGoOfGarbage(page);
    return g_variant_new("(t)", guint64{kestrova::MemoryOfProcess("/proc/self").own});
}

// A question from the program, kept until the web process is idle.
struct Question {
    kestrova::GObjectPtr<WebKitWebPage> page;
    kestrova::GObjectPtr<WebKitUserMessage> message;
    GVariant* (*answer)(WebKitWebPage*);
};

void AnswerWhenIdle(WebKitWebPage* page, WebKitUserMessage* message,
                    GVariant* (*answer)(WebKitWebPage*)) {
    auto question = std::make_unique<Question>(Question{
        kestrova::GObjectPtr<WebKitWebPage>(WEBKIT_WEB_PAGE(g_object_ref(page))),
        kestrova::GObjectPtr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message))),
        answer});
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            const auto* asked = static_cast<const Question*>(data);
            webkit_user_message_send_reply(
                asked->message.get(),
                webkit_user_message_new(webkit_user_message_get_name(asked->message.get()),
                                        asked->answer(asked->page.get())));
            return G_SOURCE_REMOVE;
        },
        question.release(),
        [](gpointer data) { std::unique_ptr<Question>(static_cast<Question*>(data)); });
}

gboolean OnMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, kestrova::kPendingWorkMessage) == 0) {
        // Answered once what is ready to run has run: a script or an event whose request has
        // just ended is run before the answer, not after it. When nothing can run, the body is
        // read in the same moment, so that nothing runs between the answer and the read.
        AnswerWhenIdle(page, message, &PendingWorkAnswer);
        return TRUE;
    }
    if (g_strcmp0(name, kestrova::kOwnMemoryMessage) == 0) {
        // Answered once the main loop is idle: the document the empty page replaced is let go
        // of only after the load that replaced it, and its garbage is collectable then.
        AnswerWhenIdle(page, message, &OwnMemoryAnswer);
        return TRUE;
    }
    return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnMessage), nullptr);
    // A process may outlive a page of its: what the page left goes with it.
    g_object_weak_ref(
        G_OBJECT(page),
        [](gpointer data, GObject*) {
            const guint64 id = GPOINTER_TO_SIZE(data);
            ForgetFramesOf(id);
            registry->mainFrames.erase(id);
        },
        GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace
}  // namespace kestrova::webprocess

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    using namespace kestrova::webprocess;
    static Registry processRegistry;
    registry = &processRegistry;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
