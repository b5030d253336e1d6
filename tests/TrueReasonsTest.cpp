// Every site is either fetched or failed for a reason of its own: the reason a user reads beside
// a site is what happened to that site.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/WebKitFixture.h"

namespace {

class TrueReasonsTest : public WebKitRunTest {};

// A server on 127.0.0.1 that answers every request with its headers and the start of a page,
// then resets the connection, or closes it before the page is whole.
class BreakingServer {
public:
    enum class Ends { Reset, ClosedEarly };
    explicit BreakingServer(Ends ends) : ends_(ends), socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(socket_, 16);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~BreakingServer() {
        stopping_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Serve() {
        while (!stopping_) {
            const int connection = ::accept(socket_, nullptr, nullptr);
            if (connection < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n"
                "<p>token-a</p>";
            ::write(connection, answer.data(), answer.size());
            if (ends_ == Ends::Reset) {
                const linger now{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            }
            ::close(connection);
        }
    }

    const Ends ends_;
    const int socket_;
    unsigned port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// A web process so slow to start that its new tab's empty page is not in when the view's
// patience with it ends: the page is still asked for, fetched and read, not taken for a page the
// engine refused.
TEST_F(TrueReasonsTest, APageWhoseWebProcessStartsSlowlyIsFetchedAndRead) {
    UseEngine({0, kestrova::kSandboxLauncher, 1});
    server.AddHtml("/a", "token-a");
    server.AddHtml("/b", "token-b");
    SetLists({server.Url("/a"), server.Url("/b")}, {"token-a", "token-b"});
    std::set<pid_t> seen;
    sigc::connection starver = StarveNewWebProcesses(seen, 12000);
    RunToEnd(120000);
    starver.disconnect();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a",
                                                       server.Url("/b") + ": token-b"}));
    for (int row = 0; row < form->ListView1.Count(); ++row)
        EXPECT_EQ(form->ListView1.Item(row).Problem(), "") << row;
    EXPECT_EQ(server.Requests("/a"), 1);
    EXPECT_EQ(server.Requests("/b"), 1);
    EXPECT_FALSE(seen.empty());
}

// A web process that never shows its new tab's empty page (stopped for good): once the patience
// a process has to start a page is over, the view lets go of it and the page loads in a fresh
// one.
TEST_F(TrueReasonsTest, APageWhoseWebProcessNeverStartsIsFetchedInAFreshOne) {
    UseEngine({0, kestrova::kSandboxLauncher, 1});
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/a")}, {"token-a"});
    std::set<pid_t> stopped;
    sigc::connection stopper = Glib::signal_timeout().connect(
        [&stopped] {
            for (const pid_t pid : kestrova::OurWebProcesses()) {
                if (!stopped.empty()) return false;
                stopped.insert(pid);
                ::kill(pid, SIGSTOP);
            }
            return true;
        },
        5);
    RunToEnd(120000);
    stopper.disconnect();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a"}));
    EXPECT_EQ(form->ListView1.Item(0).Problem(), "");
    EXPECT_EQ(server.Requests("/a"), 1);
    ASSERT_EQ(stopped.size(), 1u);
    // Stopped before it could tell the engine it had started, it is not the engine's to end.
    ::kill(*stopped.begin(), SIGKILL);
}

// A server that breaks the connection after its headers: the site fails at once, for what the
// server did.
TEST_F(TrueReasonsTest, AServerThatBreaksTheConnectionAfterItsHeadersFailsAtOnceWithItsReason) {
    kestrova::WebKitEngine::Options options;
    options.deadlines = {20'000'000, 20'000'000};  // far past the run's own bound
    UseEngine(options);
    const BreakingServer resets(BreakingServer::Ends::Reset);
    const BreakingServer closes(BreakingServer::Ends::ClosedEarly);
    server.AddHtml("/a", "token-a");
    SetLists({resets.Url("/"), closes.Url("/"), server.Url("/a")}, {"token-a"});
    RunToEnd(10000);
    ASSERT_EQ(form->ListView1.Count(), 3);
    EXPECT_EQ(form->ListView1.Item(0).SubItem(1), "Not Found");
    EXPECT_EQ(form->ListView1.Item(0).Problem(), "The server reset the connection");
    EXPECT_EQ(form->ListView1.Item(1).SubItem(1), "Not Found");
    EXPECT_EQ(form->ListView1.Item(1).Problem(),
              "The server closed the connection before the page was whole");
    EXPECT_EQ(form->ListView1.Item(2).SubItem(1), "Found");
}

}  // namespace

namespace {
TEST_F(TrueReasonsTest, DISABLED_Probe) {
    server.AddHtml("/a", "token-a");
    server.Add("/to-data",
               {"", "text/html", 302, {{"Location", "data:text/html,<p>token-a</p>"}}, false});
    std::vector<std::string> sites;
    for (int i = 0; i < 12; ++i) {
        sites.push_back(server.Url("/to-data?" + std::to_string(i)));
        sites.push_back(server.Url("/a?" + std::to_string(i)));
    }
    SetLists(sites, {"token-a"});
    RunToEnd();
    for (int row = 0; row < form->ListView1.Count(); ++row)
        std::printf("%s %s [%s]\n", form->ListView1.Item(row).Caption().c_str(),
                    form->ListView1.Item(row).SubItem(1).c_str(),
                    form->ListView1.Item(row).Problem().c_str());
}
}  // namespace
