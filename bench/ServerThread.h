#pragma once
// The local web server on a thread and main loop of its own, so that serving a page never waits
// for the window's main loop (the program's own work is what a benchmark should time).

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "support/LocalServer.h"

namespace bench {

class ServerThread {
public:
    // `fill` adds the pages; it runs on the server's thread before the first request.
    explicit ServerThread(std::function<void(LocalServer&)> fill) {
        // The thread owns the promise: the constructor may return (and its locals go) while
        // set_value is still finishing.
        std::promise<std::string> ready;
        std::future<std::string> base = ready.get_future();
        thread_ = std::thread([this, fill = std::move(fill), ready = std::move(ready)]() mutable {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            {
                LocalServer server;
                fill(server);
                loop_ = g_main_loop_new(context, FALSE);
                ready.set_value(server.Url(""));  // loop_ is set before the constructor returns
                g_main_loop_run(loop_);
            }
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        base_ = base.get();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread() {
        g_main_loop_quit(loop_);  // thread-safe in GLib
        thread_.join();
    }

    // Only the address, fixed before the first request: no state is shared with the thread.
    std::string Url(const std::string& path) const { return base_ + path; }

private:
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::string base_;
};

}  // namespace bench
