/*
 * Checks how lists of entries are cut from bytes, joined into bytes, and read from and written to
 * files. SplitLines and JoinLines are tried on plain strings; ReadLineFile and WriteLineFile work
 * in a temporary folder made by each test, where WriteBytes and ReadBytes set up and inspect the
 * disk independently of them. Failures are compared by exception type and by their full text,
 * which MessageOf collects. Some tests also count the entries of the folder, to show that writing
 * leaves nothing extra behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "lists/core/LineFile.h"
#include "platform/core/Errors.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kestrova::JoinLines;
using kestrova::ReadLineFile;
using kestrova::SplitLines;
using kestrova::WriteLineFile;
using Entries = std::vector<std::string>;

namespace {

// Runs the action and returns the text of the Error it throws. An exception of another type is not
// caught and fails the test, and an action that throws nothing gives "(no error)", which matches
// none of the expected messages.
template <typename Error>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST(SplitLines, CutsAtEveryKindOfLineBreakAndEndsAtNul) {
    using namespace std::string_literals;
    // CR LF is one break, but LF CR is two, so "a\n\rb" has an empty entry in the middle; in
    // "a\r\r\nb" the first CR stands alone and the CR LF after it is the second break. A break at
    // the very end opens no further entry. Blanks, a BOM and invalid UTF-8 are kept as they are.
    // The BOM literals are split because "a" is a hex digit and would be drawn into the escape
    // before it.
    const std::pair<std::string, Entries> cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"ab\0cd\r\nef"s, {"ab"}},
        {"ab\r\n\0cd"s, {"ab"}},
        {"\0abc"s, {}},
        {"  a \t\r\n", {"  a \t"}},
        {"\xef\xbb\xbf"
         "a\r\n",
         {"\xef\xbb\xbf"
          "a"}},
        {"\xff\xfe\x80\r\n", {"\xff\xfe\x80"}},
        {"a\r\na\r\n", {"a", "a"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& [bytes, entries] : cases) EXPECT_EQ(SplitLines(bytes), entries) << bytes;
}

TEST(JoinLines, EndsEveryEntryWithCrLf) {
    EXPECT_EQ(JoinLines({}), "");
    // The empty entry becomes a bare CR LF, and the last entry gets its break like the others.
    EXPECT_EQ(JoinLines({"a", "", "b c"}), "a\r\n\r\nb c\r\n");
}

TEST(LineFile, SaveAfterLoadGivesTheSameBytes) {
    TempFolder folder;
    // The fixed seed gives the same 100 lists on every run, so a failure can be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 100; ++round) {
        // Up to 49 entries of up to 19 bytes each, so empty lists and empty entries can occur too.
        Entries entries(random() % 50);
        for (auto& entry : entries) {
            entry.resize(random() % 20);
            for (char& c : entry) {
                // Draws again on CR, LF and NUL, the three bytes that cannot be part of an entry:
                // the first two would split it and the last would end the file.
                do c = static_cast<char>(random() % 256);
                while (c == '\r' || c == '\n' || c == '\0');
            }
        }
        const std::string name = folder.File("round.txt");
        WriteLineFile(name, entries);
        const std::string written = ReadBytes(name);
        ASSERT_EQ(ReadLineFile(name), entries);
        WriteLineFile(name, ReadLineFile(name));
        ASSERT_EQ(ReadBytes(name), written);
    }
}

TEST(LineFile, WriteReplacesTheWholeFile) {
    TempFolder folder;
    const std::string name = folder.File("list.txt");
    WriteBytes(name, "a much longer old content\r\n");
    WriteLineFile(name, {"x"});
    EXPECT_EQ(ReadBytes(name), "x\r\n");
    // An empty list gives an empty file; a single line break would be read back as one empty
    // entry.
    WriteLineFile(name, {});
    EXPECT_EQ(ReadBytes(name), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(LineFile, ReportsTheFilesThatCannotBeWrittenAndLeavesThemAlone) {
    TempFolder folder;
    fs::create_directory(folder.File("folder.txt"));
    const std::string readOnly = folder.File("readonly.txt");
    WriteBytes(readOnly, "kept\r\n");
    // The folder itself stays writable, so replacing the file by a rename would succeed; the
    // refusal has to come from the file's own bits. Such bits do not hold back root, so this case
    // counts on an ordinary user.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);

    const std::pair<std::string, std::string> cases[] = {
        {folder.File("folder.txt"), "Is a directory"},
        {folder.File("missing/list.txt"), "No such file or directory"},
        {readOnly, "Permission denied"},
    };
    for (const auto& [name, reason] : cases) {
        EXPECT_EQ(MessageOf<kestrova::EFCreateError>([&] { WriteLineFile(name, {"new"}); }),
                  "Cannot create file \"" + name + "\". " + reason);
    }
    EXPECT_EQ(ReadBytes(readOnly), "kept\r\n");
}

TEST(LineFile, WritesThroughALinkOnlyToARegularFile) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = folder.File("socket");
    // The copy below has no bound of its own. Strictly less also leaves room for a closing zero,
    // which the zeroed address supplies.
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::copy(socketName.begin(), socketName.end(), address.sun_path);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> nodes = {"fifo", "socket"};
    // A device node of our own, where this user may make one (/dev/null's numbers).
    if (::mknod(folder.File("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        nodes.push_back("device");
    for (const std::string& node : nodes) {
        const std::string link = folder.File(node + ".txt");
        // The target is relative, so it is resolved from the folder that holds the link.
        fs::create_symlink(node, link);
        EXPECT_EQ(MessageOf<kestrova::EFCreateError>([&] { WriteLineFile(link, {"new"}); }),
                  "Cannot create file \"" + link + "\". Not a regular file");
        // symlink_status looks at the node itself and does not open it. A regular file here would
        // mean that the write had put one in its place.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(folder.File(node)))) << node;
    }
    ::close(socketFd);
    // Each node has one link, so the folder holds 4 entries, or 6 where the device could be made.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              static_cast<long>(2 * nodes.size()))
        << "no temporary file left";
}

TEST(LineFile, AFailedWriteKeepsTheOldFile) {
    TempFolder folder;
    const std::string name = folder.File("sites.txt");
    WriteBytes(name, "old\r\n");
    const std::string message = MessageOf<kestrova::EWriteError>([&] {
        // The 1000 entries take 19 + 2 bytes each, 21000 in all, far more than the 1000 given
        // here. The object lives only inside the action, so it is gone before the checks below use
        // the disk.
        const FullDisk full(1000);
        WriteLineFile(name, Entries(1000, "a long enough entry"));
    });
    EXPECT_EQ(message, "Stream write error");
    // This holds only if the old file is not truncated before the new content is completely
    // written.
    EXPECT_EQ(ReadBytes(name), "old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(LineFile, WritesThroughASymlinkAndKeepsPermissionBits) {
    TempFolder folder;
    const std::string target = folder.File("real.txt");
    const std::string link = folder.File("link.txt");
    WriteBytes(target, "old\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.txt", link);
    // Writing a new file and renaming it over the given name would turn the link into a regular
    // file, and a new file would not have the target's permission bits by itself. The checks below
    // rule out both.
    WriteLineFile(link, {"new"});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(LineFile, ReportsFilesThatCannotBeRead) {
    TempFolder folder;
    const std::string missing = folder.File("none.txt");
    EXPECT_EQ(MessageOf<kestrova::EFOpenError>([&] { ReadLineFile(missing); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    // Linux lets a directory be opened for reading and fails only at the read, yet it has to be
    // reported as a file that cannot be opened.
    EXPECT_EQ(MessageOf<kestrova::EFOpenError>([&] { ReadLineFile(folder.path().string()); }),
              "Cannot open file \"" + folder.path().string() + "\". Is a directory");
}

TEST(LineFile, NamesTheFileByItsFullPath) {
    TempFolder folder;
    // The doubled slash and the "./" must be gone from the message, even though neither the folder
    // nor the file exists.
    const std::string doubled = folder.path().string() + "//missing/./x.txt";
    EXPECT_EQ(
        MessageOf<kestrova::EFCreateError>([&] { WriteLineFile(doubled, {}); }),
        "Cannot create file \"" + folder.File("missing/x.txt") + "\". No such file or directory");
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    EXPECT_EQ(MessageOf<kestrova::EFOpenError>([&] { ReadLineFile("none.txt"); }),
              "Cannot open file \"" + folder.File("none.txt") + "\". No such file or directory");
    // The current folder belongs to the whole process, so it is put back for later tests, and
    // before the temporary folder goes away.
    fs::current_path(before);
}
