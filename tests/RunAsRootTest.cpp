// Run as root (as batch tasks in containers and CI jobs are), the engine's processes reach none
// of root's files: what code in a web process or the network process could open is probed with
// that process's own user, groups and no capability, through its own view of the file system.
// Pages are read as for anyone else.

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/Confinement.h"
#include "support/WebKitFixture.h"

namespace {

class RunAsRootTest : public WebKitRunTest {};

// A field of /proc/<pid>/status, after its name and tab.
std::string StatusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

std::string FirstWord(const std::string& text) { return text.substr(0, text.find('\t')); }

// An ssh host key, as a machine that serves ssh holds one; made for the test where none is.
class HostKey {
public:
    HostKey() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/etc/ssh", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("ssh_host_") && name.ends_with("_key")) {
                path_ = entry.path().string();
                return;
            }
        }
        std::filesystem::create_directories("/etc/ssh", ignored);
        path_ = "/etc/ssh/ssh_host_kestrova_test_key";
        made_ = true;
        WriteBytes(path_, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        ::chown(path_.c_str(), 0, 0);
        ::chmod(path_.c_str(), 0600);
    }
    HostKey(const HostKey&) = delete;
    HostKey& operator=(const HostKey&) = delete;
    ~HostKey() {
        if (made_) std::filesystem::remove(path_);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

// An X authority file entry, as libXau writes it.
std::string AuthorityEntry(const std::string& host, const std::string& display,
                           const std::string& cookie) {
    std::string entry = {'\x01', '\x00'};  // a local address
    for (const std::string& field : {host, display, std::string("MIT-MAGIC-COOKIE-1"), cookie}) {
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    return entry;
}

// For the engine's processes started while it lives: the user's X authority file, holding the
// display's cookie and one of another display.
class AuthorityWithAnotherDisplay {
public:
    explicit AuthorityWithAnotherDisplay(const std::string& path) : path_(path) {
        const char* used = g_getenv("XAUTHORITY");
        if (used != nullptr) saved_ = used;
        WriteBytes(path_, (used != nullptr ? ReadBytes(used) : std::string()) +
                              AuthorityEntry("elsewhere", "99", kOtherCookie));
        ::chmod(path_.c_str(), 0600);
        g_setenv("XAUTHORITY", path_.c_str(), TRUE);
    }
    AuthorityWithAnotherDisplay(const AuthorityWithAnotherDisplay&) = delete;
    AuthorityWithAnotherDisplay& operator=(const AuthorityWithAnotherDisplay&) = delete;
    ~AuthorityWithAnotherDisplay() {
        if (saved_.empty()) {
            g_unsetenv("XAUTHORITY");
        } else {
            g_setenv("XAUTHORITY", saved_.c_str(), TRUE);
        }
    }
    const std::string& Path() const { return path_; }
    static constexpr const char* kOtherCookie = "kestrova-not-ours";

private:
    std::string path_;
    std::string saved_;
};

// What a process with the user, group and supplementary groups of `pid`, holding no capability,
// reaches of `secrets` and of the kernel's settings through that process's root: one line for
// each file it could read, one if the authority file showed it another display's cookie, and
// one if it could open core_pattern for writing.
std::string WhatItReaches(pid_t pid, const std::vector<std::string>& secrets,
                          const std::string& authority) {
    const std::string uid = FirstWord(StatusField(pid, "Uid"));
    const std::string gid = FirstWord(StatusField(pid, "Gid"));
    std::string groups = StatusField(pid, "Groups");
    while (!groups.empty() && groups.back() == ' ') groups.pop_back();
    std::replace(groups.begin(), groups.end(), ' ', ',');
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid", uid, "--regid", gid};
    if (groups.empty()) {
        argv.push_back("--clear-groups");
    } else {
        argv.insert(argv.end(), {"--groups", groups});
    }
    // Before the user changes: the bounding set of root's capabilities goes first.
    argv.insert(argv.end(),
                {"--bounding-set", "-all", "--inh-caps", "-all", "--nnp", "--", "/bin/sh", "-c",
                 "root=$1; authority=$2; shift 2;"
                 " for f; do head -c1 \"$root$f\" >/dev/null 2>&1 && echo \"read $f\"; done;"
                 " grep -qs " +
                     std::string(AuthorityWithAnotherDisplay::kOtherCookie) +
                     " \"$root$authority\" && echo 'read the cookie of another display';"
                     " (exec 3>>\"$root/proc/sys/kernel/core_pattern\") 2>/dev/null &&"
                     " echo 'opened core_pattern for writing'; true",
                 "sh", "/proc/" + std::to_string(pid) + "/root", authority});
    argv.insert(argv.end(), secrets.begin(), secrets.end());
    std::vector<const char*> pointers;
    for (const std::string& argument : argv) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(pointers.data()), nullptr,
                                  G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error);
    std::string reached = ran ? std::string(out) : std::string("probe not run: ") + error->message;
    if (ran && !g_spawn_check_wait_status(status, nullptr)) reached += std::string("probe: ") + err;
    g_free(out);
    g_free(err);
    if (error != nullptr) g_error_free(error);
    return reached;
}

}  // namespace

TEST_F(RunAsRootTest, EngineProcessesReachNoneOfRootsFilesAndPagesAreRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "run as root only";
    const HostKey key;
    const std::vector<std::string> secrets = {"/etc/shadow", "/etc/gshadow", key.Path()};
    // A web process opens the display with its cookie; the others stay out of its reach.
    const AuthorityWithAnotherDisplay authority(folder.File("Xauthority"));

    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/a")}, {"token-a"});
    RunToEnd();
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/a") + "|token-a|Found"}));

    // The view of the last page stays, with its web process; and the network process.
    const std::vector<pid_t> all = kestrova::OurEngineProcesses();
    ASSERT_FALSE(kestrova::OurWebProcesses().empty());
    ASSERT_GT(all.size(), kestrova::OurWebProcesses().size());
    for (const pid_t pid : all) {
        SCOPED_TRACE("process " + std::to_string(pid) + " " + StatusField(pid, "Name"));
        EXPECT_NE(FirstWord(StatusField(pid, "Uid")), "0");
        EXPECT_EQ(StatusField(pid, "CapEff"), "0000000000000000");
        EXPECT_EQ(StatusField(pid, "CapPrm"), "0000000000000000");
        EXPECT_EQ(StatusField(pid, "NoNewPrivs"), "1");
        EXPECT_EQ(WhatItReaches(pid, secrets, authority.Path()), "");
    }
}
