// Files that are not what a list file should be: huge, binary, 16-bit, all NULs, endless lines.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lists/core/LineFile.h"
#include "platform/core/Errors.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kestrova::ReadLineFile;
using kestrova::WriteLineFile;
using Entries = std::vector<std::string>;

namespace {

// Google Test builds a new fixture object for each test, so the tests share no folder and no file
// names.
class HostileFilesTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Make(const std::string& name, const std::string& bytes) const {
        WriteBytes(File(name), bytes);
        return File(name);
    }

private:
    TempFolder folder_;
};

}  // namespace

TEST_F(HostileFilesTest, BinaryAndSixteenBitFilesEndAtTheirFirstZeroByte) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the literals; a plain C string would end at the
    // first. The image shows both line ends at work: CRLF closes "\x89PNG", a lone LF closes
    // "\x1a", and the zero byte right after it ends the list. In the UTF-16 LE case the high byte
    // of "a" is that zero, so one entry remains.
    const std::pair<std::string, Entries> cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x20"s, {"\x89PNG", "\x1a"}},  // an image
        {"\xff\xfe"
         "a\0b\0\r\0\n\0"s,
         {"\xff\xfe"
          "a"}},                        // UTF-16 LE with BOM
        {"\0a\0b\0\r\0\n"s, {}},        // UTF-16 BE
        {std::string(4096, '\0'), {}},  // only NULs
    };
    for (const auto& [bytes, entries] : cases) {
        const std::string name = Make("hostile.txt", bytes);
        EXPECT_EQ(ReadLineFile(name), entries);
        EXPECT_EQ(ReadBytes(name), bytes) << "reading changes nothing on disk";
    }
}

TEST_F(HostileFilesTest, AHundredMegabyteFileAndTenMegabyteLinesComeBackWhole) {
    const std::string line(100, 'x');
    std::string big;
    big.reserve(100 * 1024 * 1024);
    while (big.size() < 100u * 1024 * 1024) big += line + "\r\n";
    const std::string name = Make("big.txt", big);
    const kestrova::LineList entries = ReadLineFile(name);
    // The loop stops at the first whole line past the bound: 1,028,016 lines of 102 bytes make
    // 104,857,632, so the division leaves no remainder.
    EXPECT_EQ(entries.size(), big.size() / (line.size() + 2));
    WriteLineFile(name, entries);
    // Equal sizes need a CRLF after the last entry too.
    EXPECT_EQ(ReadBytes(name).size(), big.size());

    const Entries longLines = {std::string(10 * 1024 * 1024, 'a'),
                               std::string(10 * 1024 * 1024, 'b')};
    WriteLineFile(File("long.txt"), longLines);
    EXPECT_EQ(ReadLineFile(File("long.txt")), longLines);
}

TEST_F(HostileFilesTest, AnythingButARegularFileIsRefusedAtOnce) {
    // A plain blocking open of a FIFO for reading waits for a writer, so a reader without the
    // check would hang here instead of failing.
    ASSERT_EQ(::mkfifo(File("fifo.txt").c_str(), 0600), 0);  // no writer ever comes
    fs::create_symlink("/dev/zero", File("zero.txt"));       // never ends
    for (const char* name : {"fifo.txt", "zero.txt"}) {
        try {
            ReadLineFile(File(name));
            ADD_FAILURE() << name << " was read";
        } catch (const kestrova::EFOpenError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot open file \"" + File(name) + "\". Not a regular file");
        }
    }
}

TEST_F(HostileFilesTest, AReadOnlyFileSystemIsReportedAsSuch) {
    const std::string folder = File("mount");
    fs::create_directories(folder);
    Make("mount/sites.txt", "old\r\n");
    // The folder is mounted read-only in a mount namespace of a child of its own.
    int answer[2];
    // The child's own expectations would not reach this process, so it sends its outcome back as
    // text through the pipe.
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // Stays "skip" if any step of the mount setup fails.
        std::string message = "skip";
        // The mounts are made private first, so that the bind mount does not spread to the
        // parent's namespace. Read-only takes a second call, because Linux ignores that flag while
        // making a bind mount.
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                0) {
            try {
                WriteLineFile(folder + "/sites.txt", Entries{"new"});
                message = "written";
            } catch (const std::exception& error) {
                message = error.what();
            }
        }
        [[maybe_unused]] const auto written = ::write(answer[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string message;
    char buffer[512];
    // Reading ends only when every write end is closed, hence the parent's own close before it.
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, got);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    if (message == "skip")
        GTEST_SKIP() << "needs root: a read-only bind mount in a mount namespace";
    EXPECT_EQ(message, "Cannot create file \"" + folder + "/sites.txt\". Read-only file system");
    // The parent still sees the folder without the child's mount.
    EXPECT_EQ(ReadBytes(folder + "/sites.txt"), "old\r\n");
}
