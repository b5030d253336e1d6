// What a program run as root changes in the sandbox launcher's options and hands the launched
// program: the folders above every path opened for its user to enter, and the display's cookie
// alone of the user's X authority file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/DisplayCookie.h"
#include "engine/core/SandboxOptions.h"

namespace kestrova {
namespace {

// The options as AddWithFoldersOpen rewrites them, one text; "refused" when it does not.
std::string Rewritten(std::vector<std::string> options) {
    // The pointers point into the strings of this call's own copy of the options, so that vector
    // must not grow or shrink until the rewritten text has been built.
    std::vector<char*> pointers;
    for (std::string& option : options) pointers.push_back(option.data());
    // One object serves every call, so it is cleared first; otherwise arguments left by an earlier
    // case could run into this one's text.
    static FixedArguments out;
    out.Clear();
    // Only "/missing" counts as absent, so the results do not depend on which files the machine
    // running the test has.
    const auto exists = [](const char* path) { return std::string(path) != "/missing"; };
    if (!AddWithFoldersOpen(pointers.data(), static_cast<int>(pointers.size()), exists, out))
        return "refused";
    std::string text;
    for (char* const* argument = out.Done(); *argument != nullptr; ++argument)
        text += std::string(text.empty() ? "" : " ") + *argument;
    return text;
}

// The folders come from the path an option makes, not from its source: "/usr/lib/x/" gives /usr,
// then /usr/lib, and its trailing slash adds no third folder.
TEST(SandboxOptions, FoldersAbovePathsAreMadeOpenBeforeTheOptionThatMakesThem) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string rewritten;
    };
    // A --perms applies to the option that follows it, so the inserted pairs must go before
    // "--perms 0444"; placed after it, they would take the mode meant for /a/b.
    const Case cases[] = {
        {"a top-level path: nothing above it",
         {"--ro-bind", "/etc", "/etc"},
         "--ro-bind /etc /etc"},
        {"each folder above, from the top",
         {"--ro-bind-try", "/usr/lib", "/usr/lib/x/"},
         "--perms 0755 --dir /usr --perms 0755 --dir /usr/lib --ro-bind-try /usr/lib /usr/lib/x/"},
        {"after a file system mounted above",
         {"--tmpfs", "/tmp", "--bind-try", "/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0"},
         "--tmpfs /tmp --perms 0755 --dir /tmp --perms 0755 --dir /tmp/.X11-unix --bind-try "
         "/tmp/.X11-unix/X0 "
         "/tmp/.X11-unix/X0"},
        {"a mode stays with its option",
         {"--perms", "0444", "--ro-bind-data", "5", "/a/b"},
         "--perms 0755 --dir /a --perms 0444 --ro-bind-data 5 /a/b"},
        {"a link's folder",
         {"--symlink", "../tmp", "/var/tmp"},
         "--perms 0755 --dir /var --symlink ../tmp /var/tmp"},
        {"a missing source is skipped by the launcher: nothing made",
         {"--ro-bind-try", "/missing", "/a/b"},
         "--ro-bind-try /missing /a/b"},
        {"a path with .. is left as it is",
         {"--ro-bind-try", "/lib64/../x", "/lib64/../x/y"},
         "--ro-bind-try /lib64/../x /lib64/../x/y"},
        {"options that make no path",
         {"--unshare-pid", "--setenv", "A", "/b/c", "--seccomp", "9"},
         "--unshare-pid --setenv A /b/c --seccomp 9"},
        {"an unknown option", {"--frobnicate"}, "refused"},
        {"options from elsewhere", {"--args", "7"}, "refused"},
        {"a value missing", {"--ro-bind", "/etc"}, "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewritten(c.options), c.rewritten) << c.name;
}

// Builds one X authority record: a two-byte family, then four fields, each behind its own two-byte
// length.
std::string Entry(const std::string& host, const std::string& display, const std::string& cookie) {
    // A braced list keeps the zero byte, where a string literal would end at it.
    std::string entry = {'\x01', '\x00'};
    for (const std::string& field : {host, display, std::string("MIT-MAGIC-COOKIE-1"), cookie}) {
        // The length goes high byte first: the 11 characters of "cookie-of-7" are preceded by the
        // bytes 0 and 11.
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    return entry;
}

TEST(DisplayCookie, OnlyTheDisplaysOwnEntriesAreKept) {
    const std::string ours = Entry("here", "7", "cookie-of-7");
    // "70" begins with "7", so matching the display number by its prefix alone would wrongly keep
    // this entry.
    const std::string other = Entry("here", "70", "cookie-of-70");
    const std::string remote = Entry("elsewhere", "0", "cookie-of-0");
    struct Case {
        const char* name;
        std::string file;
        std::string number;
        std::string kept;
    };
    // Nine bytes of the cut entry end inside its second length field. The whole entry before it is
    // then dropped too: a malformed file yields nothing.
    const Case cases[] = {
        {"among others", remote + ours + other, "7", ours},
        {"two for the display", ours + other + ours, "7", ours + ours},
        {"none for the display", remote + other, "7", ""},
        {"a file cut short", ours + other.substr(0, 9), "7", ""},
        {"an empty file", "", "7", ""},
    };
    for (const Case& c : cases) {
        char out[256];
        const std::size_t size = CookiesOfDisplay(c.file, c.number, out, sizeof out);
        EXPECT_EQ(std::string(out, size), c.kept) << c.name;
    }
    // The entry takes 44 bytes, so with room for 8 the result is zero, not a truncated record.
    char small[8];
    EXPECT_EQ(CookiesOfDisplay(ours, "7", small, sizeof small), 0u) << "no room";
}

TEST(DisplayCookie, TheNumberIsReadFromTheDisplaysName) {
    // In "[::1]:5" the number follows the last colon, and a screen suffix such as ".0" is left
    // out.
    const std::pair<const char*, const char*> cases[] = {
        {":1", "1"}, {":12.0", "12"}, {"unix:3", "3"}, {"host.example:4.1", "4"}, {"[::1]:5", "5"},
        {"", ""},    {":", ""},       {":x", ""},      {"no-display", ""},
    };
    for (const auto& [display, number] : cases)
        EXPECT_EQ(DisplayNumber(display), number) << display;
}

}  // namespace
}  // namespace kestrova
