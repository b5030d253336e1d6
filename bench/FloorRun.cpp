// The floor: the least a program can do with this engine for the same job. One WebKitWebView
// with the program's engine settings, in a window, doing load, wait the quiet interval that
// every settled read waits at least, read the body, search, next.
//
//   floor_run <sites file> <terms file> <rows file> [quiet ms]   (see RunProtocol.h)
// With a quiet interval of 0 it reads each page as soon as it has finished loading.

#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

#include "RunProtocol.h"
#include "check/core/TermSearch.h"
#include "engine/Confinement.h"
#include "engine/EngineEnvironment.h"
#include "engine/EngineSetup.h"

namespace {

struct Loop {
    WebKitWebView* view = nullptr;
    bench::RunLists lists;
    size_t next = 0;
    size_t end = 0;
    kestrova::LineList rows;
    bool done = false;
    bool reading = false;  // the page's first load has finished: later ones are its own
    // Until the engine has started the load asked for, what ends is the page before it (a
    // navigation it started itself, cancelled by the next load), not this one.
    bool awaitingStart = false;
    unsigned quietMs = kestrova::kSettleQuietMs;
};

void LoadNext(Loop& loop) {
    if (loop.next == loop.end) {
        loop.done = true;
        return;
    }
    loop.reading = false;
    loop.awaitingStart = true;
    webkit_web_view_load_uri(loop.view, std::string(loop.lists.sites[loop.next]).c_str());
}

void OnBody(GObject* view, GAsyncResult* result, gpointer data) {
    Loop& loop = *static_cast<Loop*>(data);
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, nullptr);
    std::string html;
    if (value != nullptr && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        html = text;
        g_free(text);
    }
    if (value != nullptr) g_object_unref(value);
    bench::AddRows(loop.rows, loop.lists.sites[loop.next], loop.lists.terms,
                   kestrova::FindTerms(loop.lists.terms, html));
    ++loop.next;
    LoadNext(loop);
}

gboolean ReadBody(gpointer data) {
    Loop& loop = *static_cast<Loop*>(data);
    webkit_web_view_call_async_javascript_function(loop.view, kestrova::kReadBodyFunction, -1,
                                                   nullptr, kestrova::kScriptWorld, nullptr,
                                                   nullptr, &OnBody, data);
    return G_SOURCE_REMOVE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Loop& loop = *static_cast<Loop*>(data);
    if (event == WEBKIT_LOAD_STARTED) loop.awaitingStart = false;
    if (event != WEBKIT_LOAD_FINISHED || loop.reading || loop.awaitingStart) return;
    loop.reading = true;
    g_timeout_add(loop.quietMs, &ReadBody, data);
}

void Run(Loop& loop, size_t begin, size_t end) {
    loop.next = begin;
    loop.end = end;
    loop.done = false;
    LoadNext(loop);
    while (!loop.done) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
    const kestrova::EngineEnvironment environment;  // as the program does
    if (argc < 4) return 2;
    gtk_init(nullptr, nullptr);
    Loop loop;
    loop.lists = bench::ReadRunLists(argv);
    if (argc > 4) loop.quietMs = static_cast<unsigned>(std::atoi(argv[4]));
    const kestrova::GObjectPtr<WebKitWebContext> context =
        kestrova::MakeEngineContext(kestrova::DefaultWebProcessMemoryLimitMiB(), false);
    // Placed as the program places its views: 1280 x 720, below the window's visible area, so
    // that it lays out and paints what they do. KESTROVA_FLOOR_VIEW=small: 265 x 57 instead,
    // the old floor's view, with much less to lay out and paint.
    const char* viewSize = std::getenv("KESTROVA_FLOOR_VIEW");
    const bool small = viewSize != nullptr && std::string_view(viewSize) == "small";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* area = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_size_request(area, 474, 328);
    gtk_layout_set_size(GTK_LAYOUT(area), 474, 384 + 57);
    loop.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
    kestrova::ApplyEngineSettings(loop.view);
    gtk_widget_set_size_request(GTK_WIDGET(loop.view), small ? 265 : 1280, small ? 57 : 720);
    gtk_layout_put(GTK_LAYOUT(area), GTK_WIDGET(loop.view), 184, 384);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);
    g_signal_connect(loop.view, "load-changed", G_CALLBACK(OnLoadChanged), &loop);

    Run(loop, 0, 1);  // the engine's processes start
    loop.rows = {};
    bench::IdlePause();
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(context.get()),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr,
                                      nullptr);
    const auto start = bench::Clock::now();
    Run(loop, 0, loop.lists.sites.size());
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    kestrova::WriteLineFile(argv[3], loop.rows);
    bench::FinishRun(seconds, loop.lists.sites.size());
    return 0;
}
