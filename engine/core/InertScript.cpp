#include "engine/core/InertScript.h"

#include <algorithm>
#include <array>

namespace kestrova {
namespace {

// Names whose every use is a synchronous read of the document, or the setting of a title (an
// attribute no event follows). No name reaches a function that takes code, a callback, a
// listener, markup, an address or a script element's text.
constexpr std::array<std::string_view, 10> kInertNames = {
    "document",
    "body",
    "title",
    "length",
    "querySelector",
    "querySelectorAll",
    "getElementById",
    "getElementsByTagName",
    "getElementsByClassName",
    "getElementsByName",
};

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

bool IsInertScript(std::string_view code) {
    // An escape byte may switch a 7-bit encoding (ISO-2022-JP) to one whose bytes look like
    // quotes or comment ends, so the script would read otherwise than it is scanned.
    if (code.find('\x1B') != std::string_view::npos) return false;
    std::size_t at = 0;
    while (at < code.size()) {
        const char c = code[at];
        if (IsBlank(c)) {
            ++at;
        } else if (code.substr(at, 2) == "//") {
            // Any line terminator ends it, a carriage return alone or U+2028 and U+2029 too:
            // a comment holding a byte outside ASCII might be followed by code.
            at += 2;
            while (at < code.size() && code[at] != '\n' && code[at] != '\r') {
                if (static_cast<unsigned char>(code[at]) >= 0x80) return false;
                ++at;
            }
        } else if (code.substr(at, 2) == "/*") {
            const std::size_t end = code.find("*/", at + 2);
            if (end == std::string_view::npos) return false;
            at = end + 2;
        } else if (c == '\'' || c == '"') {
            // A plain string: no escape (it could continue a line), no line break.
            std::size_t end = at + 1;
            while (end < code.size() && code[end] != c) {
                if (code[end] == '\\' || code[end] == '\n' || code[end] == '\r') return false;
                ++end;
            }
            if (end == code.size()) return false;
            at = end + 1;
        } else if (IsDigit(c)) {
            while (at < code.size() && IsDigit(code[at])) ++at;
            if (at < code.size() && IsNamePart(code[at])) return false;  // 0x.., 1e5, 1n
        } else if (IsNameStart(c)) {
            std::size_t end = at;
            while (end < code.size() && IsNamePart(code[end])) ++end;
            const std::string_view name = code.substr(at, end - at);
            if (std::find(kInertNames.begin(), kInertNames.end(), name) == kInertNames.end())
                return false;
            at = end;
        } else if (c == '.' || c == '(' || c == ')' || c == ';' || c == '+' || c == '=' ||
                   c == ',') {
            // No computed member ([), block or object ({), template (`), regular expression or
            // division (/), and nothing outside ASCII.
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace kestrova
