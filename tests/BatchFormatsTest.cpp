// The rows in each format, byte for byte, and read back as they were written, whatever bytes a
// site or term holds; the export is the window's export file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/core/ExitStatus.h"
#include "batch/core/RowFormat.h"
#include "support/TestFiles.h"

namespace kestrova::batch {
namespace {

// Fields a format must keep apart: separators, quotes, escapes, control and non-UTF-8 bytes.
const std::vector<Row> kRows = {
    {0, "example.com", "price", true, true, ""},
    {0, "example.com", "", false, true, ""},
    {7, "a\tb,c\"d\\e", "caf\xC3\xA9 \xFF\xC3(", false, false, "Connection refused"},
    {12, "x--y", "\x01z", true, false, "The server answered with error 404"},
};

// Builds a whole output as one string, the header first and then the rows in order, so that tests
// can compare it byte for byte or hand it to ParseRows.
std::string Written(Format format) {
    std::string out = Header(format);
    for (const Row& row : kRows) AppendRow(out, format, row.Fields());
    return out;
}

TEST(BatchFormatsTest, EachFormatWritesItsBytes) {
    // Tabs separate fields here, so a tab within a field is written as \t and a backslash is
    // doubled; commas, quotes and non-UTF-8 bytes stay as they are.
    EXPECT_TRUE(
        SameBytes(Written(Format::Tsv),
                  "index\tsite\tterm\tstatus\tchecked\treason\n"
                  "0\texample.com\tprice\tFound\tyes\t\n"
                  "0\texample.com\t\tNot Found\tyes\t\n"
                  "7\ta\\tb,c\"d\\\\e\tcaf\xC3\xA9 \xFF\xC3(\tNot Found\tno\tConnection refused\n"
                  "12\tx--y\t\x01z\tFound\tno\tThe server answered with error 404\n"));
    // Only the field with a comma and a quote is put in quotes, with its inner quote doubled; its
    // tab and backslash stay raw. Lines end in CR LF, unlike the other two formats that can be
    // read back.
    EXPECT_TRUE(
        SameBytes(Written(Format::Csv),
                  "index,site,term,status,checked,reason\r\n"
                  "0,example.com,price,Found,yes,\r\n"
                  "0,example.com,,Not Found,yes,\r\n"
                  "7,\"a\tb,c\"\"d\\e\",caf\xC3\xA9 \xFF\xC3(,Not Found,no,Connection refused\r\n"
                  "12,x--y,\x01z,Found,no,The server answered with error 404\r\n"));
    EXPECT_TRUE(SameBytes(
        Written(Format::Jsonl),
        "{\"index\":0,\"site\":\"example.com\",\"term\":\"price\",\"status\":\"Found\","
        "\"checked\":true,\"reason\":\"\"}\n"
        "{\"index\":0,\"site\":\"example.com\",\"term\":\"\",\"status\":\"Not Found\","
        "\"checked\":true,\"reason\":\"\"}\n"
        "{\"index\":7,\"site\":\"a\\tb,c\\\"d\\\\e\",\"term\":\"caf\xC3\xA9 \\udcff\\udcc3(\","
        "\"status\":\"Not Found\",\"checked\":false,\"reason\":\"Connection refused\"}\n"
        "{\"index\":12,\"site\":\"x--y\",\"term\":\"\\u0001z\",\"status\":\"Found\","
        "\"checked\":false,\"reason\":\"The server answered with error 404\"}\n"));
    // The window's export: no header, no marks, CR LF after every line.
    EXPECT_TRUE(SameBytes(Written(Format::Export),
                          "example.com--price--Found\r\n"
                          "example.com----Not Found\r\n"
                          "a\tb,c\"d\\e--caf\xC3\xA9 \xFF\xC3(--Not Found\r\n"
                          "x--y--\x01z--Found\r\n"));
}

TEST(BatchFormatsTest, RowsReadBackAsTheyWereWritten) {
    // Export is left out because its lines carry no index, checked mark or reason to restore.
    // ParseRows gets only the bytes and a name, so it has to tell the format from the content.
    for (const Format format : {Format::Tsv, Format::Csv, Format::Jsonl}) {
        EXPECT_EQ(ParseRows(Written(format), "earlier.out"), kRows) << FormatName(format);
    }
    // Empty input counts as no rows, not as a missing header.
    EXPECT_TRUE(ParseRows("", "empty.out").empty());
    // As another tool may write them: other key order, blanks, LF line ends, a surrogate pair.
    const std::vector<Row> reordered = ParseRows(
        "{ \"reason\": \"\", \"checked\": true, \"status\": \"Found\", \"term\": "
        "\"\\ud83d\\ude00\","
        " \"site\": \"s\", \"index\": 3, \"extra\": 1 }\r\n",
        "tool.jsonl");
    // The pair d83d, de00 joins to 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, which is these four
    // UTF-8 bytes. The unknown key "extra" is passed over.
    EXPECT_EQ(reordered, (std::vector<Row>{{3, "s", "\xF0\x9F\x98\x80", true, true, ""}}));
    EXPECT_EQ(ParseRows("index,site,term,status,checked,reason\r\n1,s,t,Found,yes,\n", "lf.csv"),
              (std::vector<Row>{{1, "s", "t", true, true, ""}}));
}

TEST(BatchFormatsTest, WhatIsNoOutputOrCutShortIsRefusedWithItsLine) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"an export", "example.com--price--Found\r\n",
         "old.out is no output of kestrova-batch in tsv, csv or jsonl (an export file does not "
         "say which sites were checked)"},
        {"a row cut short", "index\tsite\tterm\tstatus\tchecked\treason\n0\ts\tt\tFound\tyes\t",
         "old.out (line 2): cut short: it ends within a row"},
        {"a field missing", "index\tsite\tterm\tstatus\tchecked\treason\n0\ts\tFound\tyes\t\n",
         "old.out (line 2): a row has 6 fields, this one 5"},
        {"no status", "index,site,term,status,checked,reason\r\n0,s,t,Maybe,yes,\r\n",
         "old.out (line 2): \"Maybe\" is no status"},
        {"no index", "index,site,term,status,checked,reason\r\n-1,s,t,Found,yes,\r\n",
         "old.out (line 2): \"-1\" is no site index"},
        {"a quote within a field",
         "index,site,term,status,checked,reason\r\n0,s\"x,t,Found,yes,\r\n",
         "old.out (line 2): cut short, or a quote within a field"},
        {"a lone surrogate",
         "{\"index\":0,\"site\":\"\\ud800\",\"term\":\"t\",\"status\":\"Found\",\"checked\":true}"
         "\n",
         "old.out (line 1): expected the second half of a surrogate pair"},
        {"a row without checked",
         "{\"index\":0,\"site\":\"s\",\"term\":\"t\",\"status\":\"Found\"}\n",
         "old.out (line 1): a row needs index, site, term, status and checked"},
    };
    // The message is compared as well as the type, hence the try block. ADD_FAILURE is reached
    // only when nothing was thrown, and it lets the remaining cases run.
    for (const Case& each : cases) {
        try {
            ParseRows(each.bytes, "old.out");
            ADD_FAILURE() << each.what << " was read";
        } catch (const BadInput& error) {
            EXPECT_STREQ(error.what(), each.message) << each.what;
        }
    }
    // Format names must match in full: "json" is refused, not taken as short for "jsonl".
    EXPECT_EQ(ParseFormat("jsonl"), Format::Jsonl);
    EXPECT_THROW(ParseFormat("json"), BadInput);
}

}  // namespace
}  // namespace kestrova::batch
