// What a list read from a file cannot show of it, and how two programs' changes to one list
// file are both kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lists/core/KeptListFile.h"
#include "lists/core/LineFile.h"
#include "lists/core/ListMerge.h"
#include "support/TestFiles.h"

using kestrova::LineList;
using kestrova::TextCut;
using Entries = std::vector<std::string>;

TEST(FindTextCut, NamesWhatAListCannotShowOfAFile) {
    using namespace std::string_literals;
    using Encoding = TextCut::Encoding;
    struct Case {
        std::string bytes;
        bool cut;
        Encoding encoding;
        size_t shown;
    };
    const Case cases[] = {
        {"", false, Encoding::EightBit, 0},
        {"a\r\n\xef\xbb\xbf\xff\xfe\r\n", false, Encoding::EightBit, 0},  // BOMs after the start
        {"\xef\xbb\xbf"
         "a\r\n",
         false, Encoding::EightBit, 0},  // UTF-8 is 8-bit text
        {"ab\r\n\0cd"s, true, Encoding::EightBit, 4},
        {"\0"s, true, Encoding::EightBit, 0},
        {"\xff\xfe"
         "a\0\r\0\n\0"s,
         true, Encoding::Utf16, 3},
        {"\xfe\xff\0a"s, true, Encoding::Utf16, 2},
        {"\xff\xfe\x41\x4e\x42\x4e"s, true, Encoding::Utf16, 6},  // no NUL, still not 8-bit
        {"\xff\xfe\x0a\x4e\r\n"s, true, Encoding::Utf16, 6},      // an LF inside a character
        {"\xff\xfe"
         "a\r\n",
         false, Encoding::EightBit, 0},  // as the program writes a list that starts so
        {"\xff\xfe\0\0a\0\0\0"s, true, Encoding::Utf32, 2},
        {"\0\0\xfe\xff\0\0\0a"s, true, Encoding::Utf32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const auto cut = kestrova::FindTextCut(c.bytes);
        ASSERT_EQ(cut.has_value(), c.cut);
        if (!cut) continue;
        EXPECT_EQ(cut->encoding, c.encoding);
        EXPECT_EQ(cut->shown, c.shown);
        EXPECT_EQ(cut->total, c.bytes.size());
    }
}

TEST(MergeLists, KeepsBothSidesChangesInTheirOrder) {
    struct Case {
        const char* what;
        Entries base, ours, theirs, merged;
    };
    const Case cases[] = {
        {"each added one", {"x"}, {"x", "ours"}, {"x", "theirs"}, {"x", "theirs", "ours"}},
        {"both added the same", {"x"}, {"x", "a"}, {"x", "a"}, {"x", "a"}},
        {"we removed, they added", {"x", "y"}, {"y"}, {"x", "y", "a"}, {"y", "a"}},
        {"they removed, we added", {"x", "y"}, {"x", "y", "b"}, {"y"}, {"y", "b"}},
        {"we cleared, they added", {"x", "y"}, {}, {"x", "y", "a"}, {"a"}},
        {"both removed the same", {"x", "y"}, {"y"}, {"y"}, {"y"}},
        {"we changed nothing", {"x"}, {"x"}, {"z", "x"}, {"z", "x"}},
        {"they changed nothing", {"x"}, {"b", "x"}, {"x"}, {"b", "x"}},
        {"repeats added on both sides", {"d"}, {"d", "d"}, {"d", "d", "d"}, {"d", "d", "d", "d"}},
        {"a repeat removed on each side", {"d", "d", "d"}, {"d", "d"}, {"d", "d"}, {"d", "d"}},
        {"empty entries", {""}, {"", ""}, {}, {""}},
        {"no file before", {}, {"b"}, {"a", "b"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kestrova::MergeLists(kestrova::ListFingerprint(LineList(c.base)),
                                       LineList(c.ours), LineList(c.theirs)),
                  c.merged);
    }
}

TEST(ListFingerprint, MatchesOnlyTheSameEntriesInTheSameOrder) {
    const kestrova::ListFingerprint print(LineList{"a", "b", ""});
    EXPECT_TRUE(print.Matches(LineList{"a", "b", ""}));
    for (const LineList& other :
         {LineList{"a", "b"}, LineList{"b", "a", ""}, LineList{"a", "b", "", ""},
          LineList{"a", "b ", ""}, LineList{}}) {
        EXPECT_FALSE(print.Matches(other)) << ::testing::PrintToString(other);
    }
    EXPECT_TRUE(kestrova::ListFingerprint().Matches(LineList{}));
}

namespace {

// Whether a lock on the folder is being waited for, as /proc/locks shows.
bool SomeoneWaitsFor(const std::filesystem::path& folder) {
    struct stat info {};
    ::stat(folder.c_str(), &info);
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != line.npos && line.find(inode) != line.npos) return true;
    }
    return false;
}

}  // namespace

// Two programs that end at once (as at the end of the session) write one after the other, so
// that each finds what the other wrote: here the other one holds the folder while it writes.
TEST(KeptListFile, WaitsWhileAnotherProgramWritesInTheFolder) {
    const TempFolder folder;
    const std::string sites = folder.File("sites.txt");
    WriteBytes(sites, "kept\r\n");
    kestrova::KeptListFile file(sites);
    ASSERT_TRUE(file.Read());

    const int other = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::thread ending([&] { file.Write(LineList{"kept", "ours"}); });
    bool waited = false;
    for (int i = 0; i < 10000 && !waited; ++i) {
        waited = SomeoneWaitsFor(folder.path());
        if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WriteBytes(sites, "kept\r\ntheirs\r\n");
    ::close(other);
    ending.join();
    EXPECT_TRUE(waited) << "the write did not wait for the folder";
    EXPECT_EQ(ReadBytes(sites), "kept\r\ntheirs\r\nours\r\n");
}
