/*
 * Answers HTTP requests on the loopback address from pages kept in memory, counting them by path
 * as they come in. The handler runs from the main loop, so a test has to turn that loop for
 * anything to be served. A page is answered at once, after a delay, in an endless trickle, or not
 * until the test releases it. Requests left waiting live in the held list or in timers, and the
 * destructor settles both before it disconnects the server.
 */
#include "support/LocalServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LocalServer::LocalServer() : server_(soup_server_new(nullptr, nullptr)) {
    // A null path makes this the handler for all paths, so unknown ones reach it too and get its
    // 404.
    soup_server_add_handler(server_.get(), nullptr, &LocalServer::Handle, this, nullptr);
    g_signal_connect(server_.get(), "request-started", G_CALLBACK(OnRequestStarted), nullptr);
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system choose a free port, so tests running side by side do not collide; the
    // chosen one is read back from the server's URIs below.
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    const bool listening =
        soup_server_listen(server_.get(), address, SoupServerListenOptions{}, &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!listening) {
        // The text is copied before the error that owns it is freed.
        const std::string reason = error ? error->message : "unknown reason";
        if (error) g_error_free(error);
        throw std::runtime_error("the local server cannot listen: " + reason);
    }
    GSList* uris = soup_server_get_uris(server_.get());
    if (uris != nullptr)
        port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LocalServer::~LocalServer() {
    for (const guint id : delayed_) {
        // A one-shot delay that has fired is gone from the context though its id is still listed,
        // hence the lookup. Destroying a source also drops the message reference it holds.
        if (GSource* source = g_main_context_find_source_by_id(nullptr, id))
            g_source_destroy(source);
    }
    for (Held& held : held_) soup_server_message_unpause(held.message.get());
    held_.clear();
    soup_server_disconnect(server_.get());
}

void LocalServer::AddHtml(const std::string& path, const std::string& body,
                          const std::string& head) {
    Page page;
    page.body = "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
    Add(path, std::move(page));
}

// The page is stored first, so later requests get it as well. Each request held for this path is
// then answered directly, without going through Handle again, so the page's delay or trickle
// settings do not apply here.
void LocalServer::AnswerHeld(const std::string& path, Page page) {
    Add(path, std::move(page));
    std::erase_if(held_, [&](Held& held) {
        if (held.path != path) return false;
        Respond(held.message.get(), pages_[path], held.request);
        soup_server_message_unpause(held.message.get());
        return true;
    });
}

std::string LocalServer::Url(const std::string& path) const { return UrlOn("127.0.0.1", path); }

std::string LocalServer::UrlOn(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

int LocalServer::Requests(const std::string& path) const {
    const auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
}

int LocalServer::ConditionalRequests(const std::string& path) const {
    const auto found = conditionalRequests_.find(path);
    return found == conditionalRequests_.end() ? 0 : found->second;
}

std::string LocalServer::RefusingUrl() {
    // Bind a port, then close it: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one; it has to be read with getsockname while the
    // socket is still open.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

void LocalServer::OnRequestStarted(SoupServer*, SoupServerMessage* message, gpointer) {
    // Without this every keep-alive page waits for a delayed ACK that is not the program's.
    if (GSocket* socket = soup_server_message_get_socket(message)) {
        g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    }
}

// Sends the body at once, then one space per interval, and never completes the message, so the
// client sees a load that stays busy without ending. Chunked encoding is needed because the length
// is not known. The page's extra headers and the {request} marker are not handled on this path.
void LocalServer::Trickle(LocalServer& self, SoupServerMessage* message, const Page& page) {
    soup_server_message_set_status(message, page.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_type(headers, page.contentType.c_str(), nullptr);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                             page.body.data(), page.body.size());
    self.delayed_.push_back(g_timeout_add_full(
        G_PRIORITY_DEFAULT, page.trickleMs,
        [](gpointer data) -> gboolean {
            auto* trickled = static_cast<SoupServerMessage*>(data);
            soup_message_body_append(soup_server_message_get_response_body(trickled),
                                     SOUP_MEMORY_STATIC, " ", 1);
            // Writing stops once the queued chunks are sent; this resumes it for the space just
            // added.
            soup_server_message_unpause(trickled);
            return G_SOURCE_CONTINUE;
        },
        g_object_ref(message), g_object_unref));
}

void LocalServer::Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer data) {
    LocalServer& self = *static_cast<LocalServer*>(data);
    // Counted before the page is looked up, so 404s and held requests count too. The path comes
    // without its query: "/one?0" and "/one?2" both count under "/one".
    ++self.requests_[path];
    SoupMessageHeaders* asked = soup_server_message_get_request_headers(message);
    if (soup_message_headers_get_one(asked, "If-None-Match") != nullptr ||
        soup_message_headers_get_one(asked, "If-Modified-Since") != nullptr) {
        ++self.conditionalRequests_[path];
    }
    const auto found = self.pages_.find(path);
    if (found == self.pages_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    const Page& page = found->second;
    // The first setting that applies wins: never answering, then trickling, then delaying.
    if (page.neverAnswers) {
        soup_server_message_pause(message);
        // The request's number is kept with it, so a late answer shows its place on arrival, not
        // the count at release. The added reference keeps the message alive meanwhile.
        self.held_.push_back(
            {path, self.requests_[path],
             kestrova::GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message)))});
        return;
    }
    if (page.trickleMs > 0) {
        Trickle(self, message, page);
        return;
    }
    // Only the sending waits: the response is filled in below right away, so a page replaced
    // during the delay does not change this answer.
    if (page.delayMs > 0) {
        soup_server_message_pause(message);
        self.delayed_.push_back(g_timeout_add_full(
            G_PRIORITY_DEFAULT, page.delayMs,
            [](gpointer delayed) {
                soup_server_message_unpause(static_cast<SoupServerMessage*>(delayed));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(message), g_object_unref));
    }
    Respond(message, page, self.requests_[path]);
}

void LocalServer::Respond(SoupServerMessage* message, const Page& page, int request) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : page.headers) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    std::string body = page.body;
    // The marker is 9 characters long, and digits never form a new one, so the loop ends. On the
    // third request for a path, "n={request}" becomes "n=3".
    for (std::size_t at; (at = body.find("{request}")) != std::string::npos;)
        body.replace(at, 9, std::to_string(request));
    soup_server_message_set_status(message, page.status, nullptr);
    // Copied because the local body is gone before the main loop writes the response.
    soup_server_message_set_response(message, page.contentType.c_str(), SOUP_MEMORY_COPY,
                                     body.data(), body.size());
}
