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
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, fill = std::move(fill), &ready] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            {
                LocalServer server;
                fill(server);
                server_ = &server;
                loop_ = g_main_loop_new(context, FALSE);
                ready.set_value();
                g_main_loop_run(loop_);
                server_ = nullptr;
            }
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        started.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread() {
        g_main_loop_quit(loop_);
        thread_.join();
    }

    std::string Url(const std::string& path) const { return server_->Url(path); }

private:
    std::thread thread_;
    LocalServer* server_ = nullptr;
    GMainLoop* loop_ = nullptr;
};

}  // namespace bench
