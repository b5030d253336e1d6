#pragma once
// A web server on 127.0.0.1 inside the test process, served by the test's own main loop.

#include <libsoup/soup.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/GObjectPtr.h"

class LocalServer {
public:
    struct Page {
        std::string body;  // "{request}" in it becomes the number of this request for the path
        std::string contentType = "text/html; charset=utf-8";
        unsigned status = 200;
        std::map<std::string, std::string> headers;
        bool neverAnswers = false;
        unsigned delayMs = 0;  // the answer waits this long, as from a slow server
        // Sends its headers and `body`, then one byte every this many ms, without end.
        unsigned trickleMs = 0;
    };

    LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer();

    void Add(const std::string& path, Page page) { pages_[path] = std::move(page); }
    // Serves `page` at the path from now on, and answers with it every request for the path
    // held so far (a page that never answers, until the test lets it).
    void AnswerHeld(const std::string& path, Page page);
    // An HTML page whose body is the given markup.
    void AddHtml(const std::string& path, const std::string& body, const std::string& head = {});
    std::string Url(const std::string& path) const;
    // The same, on another name of this machine (another site to a browser): "localhost".
    std::string UrlOn(const std::string& host, const std::string& path) const;
    // How many requests for the path have come in.
    int Requests(const std::string& path) const;
    // How many of them asked whether a copy held was still good (a returning visitor's).
    int ConditionalRequests(const std::string& path) const;

    // An address on this machine where nothing listens.
    static std::string RefusingUrl();

private:
    static void Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer self);
    static void OnRequestStarted(SoupServer*, SoupServerMessage* message, gpointer);
    static void Trickle(LocalServer& self, SoupServerMessage* message, const Page& page);
    // The answer to the request numbered `request` for its path.
    static void Respond(SoupServerMessage* message, const Page& page, int request);

    kestrova::GObjectPtr<SoupServer> server_;
    unsigned port_ = 0;
    std::map<std::string, Page> pages_;
    std::map<std::string, int> requests_;
    std::map<std::string, int> conditionalRequests_;
    struct Held {
        std::string path;
        int request;
        kestrova::GObjectPtr<SoupServerMessage> message;
    };
    std::vector<Held> held_;      // requests not answered (yet)
    std::vector<guint> delayed_;  // timers that answer delayed requests or trickle
};
