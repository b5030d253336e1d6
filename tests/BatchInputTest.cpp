// What the program is given is checked before anything is written: the command line, and the
// two lists, each refused with a message that names it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/core/CommandLine.h"
#include "batch/core/ExitStatus.h"
#include "batch/core/ListInput.h"
#include "support/TestFiles.h"

namespace kestrova::batch {
namespace {

TEST(BatchInputTest, TheCommandLineTakesARunOrAMerge) {
    const Command run =
        ParseCommandLine({"--out", "rows.csv", "--format=csv", "--shards", "4", "--in-flight", "2",
                          "--answer-timeout", "2.5", "--load-timeout", "60", "--strict", "-q",
                          "sites.txt", "terms.txt"});
    ASSERT_EQ(run.kind, Command::Kind::Run);
    EXPECT_EQ(run.run.sitesFile, "sites.txt");
    EXPECT_EQ(run.run.termsFile, "terms.txt");
    EXPECT_EQ(run.run.out, "rows.csv");
    EXPECT_EQ(run.run.format, Format::Csv);
    EXPECT_EQ(run.run.shards, 4);
    EXPECT_EQ(run.run.inFlight, 2);
    EXPECT_EQ(run.run.deadlines.answer, 2'500'000);
    EXPECT_EQ(run.run.deadlines.load, 60'000'000);
    EXPECT_TRUE(run.run.strict && run.run.quiet && !run.run.resume);
    // Unless given, the window's own figures.
    const Command plain = ParseCommandLine({"sites.txt", "terms.txt"});
    EXPECT_FALSE(plain.run.inFlight);
    EXPECT_EQ(plain.run.deadlines.answer, Deadlines{}.answer);
    EXPECT_EQ(plain.run.deadlines.load, Deadlines{}.load);
    EXPECT_EQ(plain.run.format, Format::Tsv);

    const Command merge = ParseCommandLine({"merge", "--shards", "3", "--out", "all", "a", "b"});
    ASSERT_EQ(merge.kind, Command::Kind::Merge);
    EXPECT_EQ(merge.merge.shards, 3);
    EXPECT_EQ(merge.merge.parts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ParseCommandLine({"--help"}).kind, Command::Kind::Help);
}

TEST(BatchInputTest, BadUsageIsRefusedWithWhatToGive) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"sites.txt"}, "give the file of sites and the file of terms"},
        {{"a", "b", "c"}, "give one file of sites and one file of terms, no more"},
        {{"--format", "xml", "a", "b"}, "--format takes tsv, csv, jsonl or export, not \"xml\""},
        {{"--in-flight", "0", "a", "b"}, "--in-flight takes a count from 1 to 64, not \"0\""},
        {{"--shards", "x", "a", "b"}, "--shards takes a count from 1 to 1000000000, not \"x\""},
        {{"--answer-timeout", "-1", "a", "b"},
         "--answer-timeout takes seconds, more than 0 and at most a day, not \"-1\""},
        {{"--resume", "a", "b"}, "--resume needs --out FILE, the output to go on with"},
        {{"--changes", "old", "a", "b"},
         "--changes needs --out FILE: standard output takes the rows that changed"},
        {{"--changes", "old", "--out", "x", "--format", "export", "a", "b"},
         "--changes needs tsv, csv or jsonl: an export does not say which sites were checked"},
        {{"--bogus", "a", "b"}, "Unknown option --bogus"},
        {{"merge", "--out", "all", "a"}, "merge needs --shards N, the count of shards"},
        {{"merge", "--shards", "2", "a"}, "merge needs --out FILE"},
        {{"merge", "--shards", "2", "--out", "all", "--format", "csv", "a"},
         "--format does not go with merge"},
    };
    for (const Case& each : cases) {
        try {
            ParseCommandLine(each.arguments);
            ADD_FAILURE() << each.message << ": taken";
        } catch (const BadInput& error) {
            EXPECT_STREQ(error.what(), each.message);
        }
    }
}

TEST(BatchInputTest, AListThatCannotServeIsRefusedByName) {
    const TempFolder folder;
    WriteBytes(folder.File("sites.txt"), "a.example\r\nb.example\r\n");
    WriteBytes(folder.File("empty.txt"), "");
    WriteBytes(folder.File("blank.txt"), "\r\n");  // one empty entry, as the window reads it
    WriteBytes(folder.File("image.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    WriteBytes(folder.File("utf16.txt"), std::string("\xFF\xFE"
                                                     "a\0\r\0\n\0",
                                                     8));
    std::filesystem::create_directory(folder.File("folder"));
    ::mkfifo(folder.File("fifo").c_str(), 0600);
    EXPECT_EQ(ReadList(folder.File("sites.txt"), "sites"), (LineList{"a.example", "b.example"}));
    EXPECT_EQ(ReadList(folder.File("blank.txt"), "terms"), (LineList{""}));
    struct Case {
        std::string file;
        std::string message;
    };
    const std::string f = folder.path().string() + "/";
    const Case cases[] = {
        {"missing.txt",
         "Cannot open file \"" + f + "missing.txt\". No such file or directory (the sites)"},
        {"folder", "Cannot open file \"" + f + "folder\". Is a directory (the sites)"},
        {"fifo", "Cannot open file \"" + f + "fifo\". Not a regular file (the sites)"},
        {"empty.txt", f + "empty.txt (the sites) holds no entry"},
        {"image.png", f + "image.png (the sites) holds a NUL byte at offset 8: it is no text file"},
        {"utf16.txt",
         f + "utf16.txt (the sites) is UTF-16 or UTF-32 text: save it as UTF-8, one entry a line"},
    };
    for (const Case& each : cases) {
        try {
            ReadList(f + each.file, "sites");
            ADD_FAILURE() << each.file << " was read";
        } catch (const BadInput& error) {
            EXPECT_EQ(error.what(), each.message);
        }
    }
}

}  // namespace
}  // namespace kestrova::batch
