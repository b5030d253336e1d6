// The folder kept for the engine's sockets and the sandbox's files: made private to the user,
// and refused wherever another user could swap or replace it; and the folder of a D-Bus socket
// that the engine's proxy needs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/core/BusAddress.h"
#include "engine/core/OwnFolder.h"
#include "support/TestFiles.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// lstat does not follow a link, so a link at the path would report its own mode, not its target's.
// The mask drops the file type and keeps the permission, set-id and sticky bits, so a private
// folder compares equal to 0700.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(OwnFolder, IsMadePrivateOrRefusedWhereOthersCouldChangeIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& parent)> before;  // what stands there already
        bool usable;
    };
    const Case cases[] = {
        {"missing: made", [](const fs::path&) {}, true},
        {"already made", [](const fs::path& parent) { fs::create_directory(parent / "own"); },
         true},
        {"open to others: narrowed",
         [](const fs::path& parent) {
             // The mode is set by chmod afterwards, since the umask would cut the one given at
             // creation.
             fs::create_directory(parent / "own");
             ::chmod((parent / "own").c_str(), 0777);
         },
         true},
        {"a link to a folder",
         [](const fs::path& parent) {
             // The target is a real folder in the same parent, so the refusal can come only from
             // the link.
             fs::create_directory(parent / "elsewhere");
             fs::create_directory_symlink(parent / "elsewhere", parent / "own");
         },
         false},
        {"a file", [](const fs::path& parent) { WriteBytes((parent / "own").string(), "x"); },
         false},
        {"in a folder anyone may write, without the sticky bit",
         [](const fs::path& parent) { ::chmod(parent.c_str(), 0777); }, false},
        {"in a folder anyone may write, with the sticky bit (as /tmp)",
         [](const fs::path& parent) { ::chmod(parent.c_str(), 01777); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        c.before(temp.path());
        const OwnFolder folder = MakeOwnFolder(temp.path().string(), "own");
        // A usable folder has a path and no error, a refused one an error and no path. Both are
        // checked, so a result with both or neither fails.
        EXPECT_EQ(!folder.path.empty(), c.usable) << folder.error;
        EXPECT_EQ(folder.error.empty(), c.usable);
        if (c.usable) {
            EXPECT_EQ(ModeOf(folder.path), 0700u);
            // The path handed back is the resolved one, which differs from the plain join when the
            // temporary folder is itself reached through a link.
            EXPECT_EQ(folder.path, fs::canonical(temp.path() / "own").string());
        }
    }
}

TEST(OwnFolder, AFolderOfAnotherUserIsRefusedAndAPathThroughOneToo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a folder given to another user";
    const uid_t other = 65534;
    const TempFolder temp;
    fs::create_directory(temp.path() / "own");
    // If the folder did not change hands, it would still be the caller's own and the next check
    // would prove nothing.
    ASSERT_EQ(::chown((temp.path() / "own").c_str(), other, other), 0);
    EXPECT_NE(MakeOwnFolder(temp.path().string(), "own").error.find("another user"),
              std::string::npos);

    fs::create_directories(temp.path() / "theirs" / "inner");
    // Only the outer folder is given away and "inner" stays root's, so the reason found for user 0
    // lies in the ancestor, whose owner can rename or replace what it holds. For that owner the
    // same path gives an empty reason.
    ASSERT_EQ(::chown((temp.path() / "theirs").c_str(), other, other), 0);
    EXPECT_NE(WhyOthersCanChange((temp.path() / "theirs" / "inner").string(), 0), "");
    EXPECT_EQ(WhyOthersCanChange((temp.path() / "theirs" / "inner").string(), other), "");
}

TEST(BusAddress, TheFolderTheProxyBindsIsThatOfAUnixPathSocket) {
    struct Case {
        const char* address;
        // Set only for a unix socket with a path: the path ends at the comma and loses its last
        // part, so "/bus" gives "/" and not an empty string.
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", "/run/user/1000"},
        {"unix:path=/tmp/kestrova-0/at-spi/bus_0,guid=6b87d3da", "/tmp/kestrova-0/at-spi"},
        {"unix:guid=1,path=/tmp/x/bus", "/tmp/x"},
        {"unix:path=/bus", "/"},
        {"unix:abstract=/tmp/dbus-XYZ,guid=1", std::nullopt},
        {"tcp:host=127.0.0.1,port=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SocketFolderOf(c.address), c.folder);
    }
}

// Whole path parts count, not leading letters: "kestrova-01" is not in "kestrova-0". The folder
// itself, a way out through ".." and relative paths are not inside.
TEST(BusAddress, AFolderIsInsideTheRuntimeFolderByItsPath) {
    EXPECT_TRUE(IsInsideFolder("/tmp/kestrova-0/at-spi", "/tmp/kestrova-0"));
    EXPECT_TRUE(IsInsideFolder("/tmp/kestrova-0/a/b", "/tmp/kestrova-0/"));
    EXPECT_FALSE(IsInsideFolder("/tmp/kestrova-0", "/tmp/kestrova-0"));
    EXPECT_FALSE(IsInsideFolder("/tmp/kestrova-0/../evil", "/tmp/kestrova-0"));
    EXPECT_FALSE(IsInsideFolder("/tmp/kestrova-01/at-spi", "/tmp/kestrova-0"));
    EXPECT_FALSE(IsInsideFolder("relative/at-spi", "relative"));
}

}  // namespace
}  // namespace kestrova
