// Which documents are read at their load: only those whose source cannot change them afterwards.
// Anything that may run a script, hold another document or send the page on makes it wait.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "engine/core/StaticSource.h"

namespace kestrova {
namespace {

struct Case {
    const char* source;
    const char* reason;  // empty: read at its load
};

void ExpectReasons(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(WhyDocumentMayChange(c.source, "text/html", ""), c.reason);
    }
}

TEST(StaticSourceTest, OnlyASourceThatCannotChangeItselfIsReadAtItsLoad) {
    const Case cases[] = {
        {"<!DOCTYPE html><html><head><title>T</title><link rel=stylesheet href=a.css></head>"
         "<body><h1 class=x>Shop</h1><img src=a.png loading=lazy alt='on sale'>"
         "<a href=/next>next</a> price = 5, based on = data</body></html>",
         ""},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>Refresh the page</p>", ""},
        {"<p>x</p><SCRIPT src=a.js></SCRIPT>", "a script"},
        {"<p>x</p><script>document.currentScript.remove()</script>", "a script"},
        {"<svg><script>go()</script></svg>", "a script"},
        {"<iframe src=ad.html></iframe>", "a frame"},
        {"<frameset><frame src=a.html></frameset>", "a frame"},
        {"<object data=a.html></object>", "an embedded object"},
        {"<embed src=a.swf>", "an embedded object"},
        {"<div><template shadowrootmode=closed><p>x</p></template></div>", "a template"},
        {"<img src=x onerror=\"alert(1)\">", "an event handler attribute"},
        {"<body ONLOAD = 'go()'>", "an event handler attribute"},
        {"<svg/onload=go()>", "an event handler attribute"},
        {"<a href=\"JavaScript:go()\">x</a>", "a javascript: address"},
        {"<meta http-equiv=refresh content=\"1; url=b.html\">", "a refresh"},
        {"<meta HTTP-EQUIV = ' Refresh' content=0>", "a refresh"},
    };
    ExpectReasons(cases);
}

// A script that only reads elements and sets titles leaves nothing to run after the load.
TEST(StaticSourceTest, OnlyScriptsThatCanScheduleNothingAreReadAtTheLoad) {
    const Case cases[] = {
        {"<p>x</p><script>document.title = 'loaded ' + "
         "document.querySelectorAll('div').length;</script>",
         ""},
        {"<script>/* c */ document.body.title = \"a\" // x\n</script ><p>"
         "<SCRIPT>document.title=document.getElementById('h').title</SCRIPT>",
         ""},
        {"<script>document.title = 'x'</script><script>setTimeout(go, 0)</script>", "a script"},
        {"<script>document['wr' + 'ite']('x')</script>", "a script"},
        {"<script>document.body.innerHTML = 'x'</script>", "a script"},
        {"<script>document.title = '\\x3cimg onerror=go()>'</script>", "a script"},
        {"<script>document.title = `${go()}`</script>", "a script"},
        {"<script>document.title = 1/2</script>", "a script"},
        {"<script>{ document.title }</script>", "a script"},
        {"<script>d\\u006fcument.title</script>", "a script"},
        {"<script type=module>document.title</script>", "a script"},
        {"<script>document.title", "a script"},
        {"<script>document.title = 'a</script>", "a script"},
        // A line comment ends at a carriage return or U+2028 as well as at a line feed.
        {"<script>// x\rsetTimeout(go, 9)\n</script>", "a script"},
        {"<script>// x\xE2\x80\xA8setTimeout(go, 9)\n</script>", "a script"},
        // Shifted to a double-byte set, "';/*" is two characters: the string goes on to the
        // quote after the shift back, and the timer that follows runs.
        {"<script>document.title = 'A\x1B$B';/*\x1B(B';setTimeout(go, 9)//*/</script>",
         "not scanned (escape sequences)"},
        // "</script" that does not end the element: the code goes on, here as a regular
        // expression and a timer.
        {"<script>document.title</script_/;setTimeout(go, 9);//</script>", "a script"},
    };
    ExpectReasons(cases);
}

// What the engine decodes before it parses: the scan cannot see these words, so they wait.
TEST(StaticSourceTest, WhatTheEngineDecodesIntoMarkupWaits) {
    const std::string late = "<p>" + std::string(1100, 'x') + "</p><meta charset=windows-1252>";
    const Case cases[] = {
        // ISO-2022-JP: a shift back to ASCII decodes to nothing, and the word is whole.
        {"<meta http-equiv=\"ref\x1B(Bresh\" content=0;url=/b>", "not scanned (escape sequences)"},
        {"<scr\x1B(Bipt>setTimeout(go, 9)</script>", "not scanned (escape sequences)"},
        {"<ifr\x1B(Bame srcdoc=\"x\"></iframe>", "not scanned (escape sequences)"},
        {"<meta http-equiv=\"&#114;efresh\" content=0;url=/b>", "a refresh"},
        {"<meta http-equiv=&#x52;EFRESH content=0;url=/b>", "a refresh"},
        {"<meta http-equiv='content-type' content='text/html; charset=utf-8'><p>&#114;</p>", ""},
        // The first 1,024 bytes are searched for a charset before parsing: one named there
        // holds; one met only while parsing may make the engine decode the page again.
        {"<meta charset=utf-8><p>x</p>", ""},
        {late.c_str(), "a character set named late"},
        {"<meta charset=utf-8><meta charset=windows-1252>", "a character set named late"},
    };
    ExpectReasons(cases);
    // A charset the header names, or a byte order mark, is the page's for good.
    EXPECT_EQ(WhyDocumentMayChange(late, "text/html", "", "utf-8"), "");
    EXPECT_EQ(WhyDocumentMayChange("\xEF\xBB\xBF" + late, "text/html", ""), "");
}

TEST(StaticSourceTest, WhatTheScanCannotVouchForWaits) {
    const std::string plain = "<p>plain</p>";
    EXPECT_EQ(WhyDocumentMayChange(plain, "application/xhtml+xml", ""), "not an HTML document");
    EXPECT_EQ(WhyDocumentMayChange(plain, "text/html", "5; url=/b"), "a Refresh header");
    // "<script" in UTF-16 has a NUL after every letter.
    const std::string utf16("\xFF\xFE<\0s\0c\0r\0i\0p\0t\0>\0", 18);
    EXPECT_EQ(WhyDocumentMayChange(utf16, "text/html", ""), "not scanned (UTF-16)");
    const std::string large(std::size_t{5} << 20, 'x');
    EXPECT_EQ(WhyDocumentMayChange(large, "text/html", ""), "not scanned (too large)");
}

}  // namespace
}  // namespace kestrova
