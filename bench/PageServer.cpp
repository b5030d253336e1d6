// The benchmarks' web server: serves the files under a folder on 127.0.0.1, from memory once
// read, with Nagle off (small responses would otherwise wait for delayed ACKs). With a delay it
// answers as a site that far away would: every response waits the delay, and the first on a new
// connection waits it once more (the connection's own round trip).
//
//   page_server <folder> [delay in ms]
// Prints the port on the first line of its output. GET /__requests answers how many requests
// have come in so far.

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

struct Server {
    std::string root;
    std::map<std::string, std::string> files;  // path -> bytes, as read once
    long requests = 0;
    unsigned delayMs = 0;
    std::set<GSocket*> connections;  // the connections that have had a response
};

gboolean Answer(gpointer message) {
    soup_server_message_unpause(static_cast<SoupServerMessage*>(message));
    return G_SOURCE_REMOVE;
}

// The response waits as a distant server's would.
void Delay(Server& server, SoupServerMessage* message) {
    if (server.delayMs == 0) return;
    unsigned wait = server.delayMs;
    GSocket* socket = soup_server_message_get_socket(message);
    if (server.connections.insert(socket).second) {
        wait += server.delayMs;
        g_object_weak_ref(
            G_OBJECT(socket),
            [](gpointer data, GObject* gone) {
                static_cast<Server*>(data)->connections.erase(reinterpret_cast<GSocket*>(gone));
            },
            &server);
    }
    soup_server_message_pause(message);
    g_timeout_add_full(G_PRIORITY_DEFAULT, wait, &Answer, g_object_ref(message), g_object_unref);
}

const char* ContentType(const std::string& path) {
    const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".gif", "image/gif"},
        {".txt", "text/plain"},
    };
    for (const auto& [suffix, type] : types) {
        const std::string end = suffix;
        if (path.size() >= end.size() &&
            path.compare(path.size() - end.size(), end.size(), end) == 0)
            return type;
    }
    return "application/octet-stream";
}

void Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    Server& server = *static_cast<Server*>(data);
    if (std::string(path) == "/__requests") {
        const std::string count = std::to_string(server.requests);
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, count.data(),
                                         count.size());
        return;
    }
    ++server.requests;
    auto found = server.files.find(path);
    if (found == server.files.end()) {
        std::string relative = path;
        if (relative.find("..") != std::string::npos) {
            soup_server_message_set_status(message, 403, nullptr);
            return;
        }
        std::ifstream in(server.root + relative, std::ios::binary);
        if (!in) {
            soup_server_message_set_status(message, 404, nullptr);
            Delay(server, message);
            return;
        }
        found = server.files
                    .emplace(path, std::string(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()))
                    .first;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, ContentType(found->first), SOUP_MEMORY_STATIC,
                                     found->second.data(), found->second.size());
    Delay(server, message);
}

void OnRequestStarted(SoupServer*, SoupServerMessage* message, gpointer) {
    if (GSocket* socket = soup_server_message_get_socket(message))
        g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: page_server <folder> [delay in ms]\n");
        return 2;
    }
    Server state{argv[1], {}, 0, argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0u, {}};
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &Handle, &state, nullptr);
    g_signal_connect(server, "request-started", G_CALLBACK(OnRequestStarted), nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GError* error = nullptr;
    if (!soup_server_listen(server, address, SoupServerListenOptions{}, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    std::printf("%d\n", g_uri_get_port(static_cast<GUri*>(uris->data)));
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(
        SIGTERM,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    return 0;
}
