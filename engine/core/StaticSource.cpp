#include "engine/core/StaticSource.h"

#include "engine/core/InertScript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kestrova {
namespace {

// Markup's names are matched in ASCII, whatever the locale; without a call into the C library
// for every byte of every page's source.
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where `word` (lower case) next occurs in `text` at or after `from`, ignoring case.
std::size_t FindIgnoringCase(std::string_view text, std::string_view word, std::size_t from = 0) {
    const auto found =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), word.begin(),
                    word.end(), [](char a, char b) { return Lower(a) == b; });
    return found == text.end() ? std::string_view::npos
                               : static_cast<std::size_t>(found - text.begin());
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

// An attribute such as onload= or ONCLICK =: a name of "on" and letters, after a blank, a slash
// or a quote, followed by an equals sign.
bool HasEventHandlerAttribute(std::string_view source) {
    for (std::size_t at = FindIgnoringCase(source, "on"); at != std::string_view::npos;
         at = FindIgnoringCase(source, "on", at + 1)) {
        if (at == 0) continue;
        const char before = source[at - 1];
        if (!IsSpace(before) && before != '/' && before != '"' && before != '\'') continue;
        std::size_t end = at + 2;
        while (end < source.size() && IsLetter(source[end])) ++end;
        if (end == at + 2) continue;
        end = SkipSpace(source, end);
        if (end < source.size() && source[end] == '=') return true;
    }
    return false;
}

// <meta http-equiv="refresh" ...>, quoted or not.
bool HasRefreshMeta(std::string_view source) {
    for (std::size_t at = FindIgnoringCase(source, "http-equiv"); at != std::string_view::npos;
         at = FindIgnoringCase(source, "http-equiv", at + 1)) {
        std::size_t value = SkipSpace(source, at + 10);
        if (value >= source.size() || source[value] != '=') continue;
        value = SkipSpace(source, value + 1);
        if (value < source.size() && (source[value] == '"' || source[value] == '\''))
            value = SkipSpace(source, value + 1);
        if (FindIgnoringCase(source.substr(value, 7), "refresh") == 0) return true;
        // The engine decodes character references in the value first (&#114;efresh): a
        // value that holds one is not read here, so it may be a refresh.
        const std::size_t valueEnd = source.find_first_of("\"'> \t\n\r\f", value);
        if (source.substr(value, valueEnd - value).find('&') != std::string_view::npos) return true;
    }
    return false;
}

// A character set named where the engine meets it only while parsing (past the first 1,024
// bytes, which are searched before parsing starts) may make it decode the page again. Only a
// page whose encoding was not settled by its header or a byte order mark can change so.
bool NamesACharacterSetLate(std::string_view source, std::string_view headerCharset) {
    constexpr std::size_t kPrescanned = 1024;
    if (!headerCharset.empty() || source.starts_with("\xEF\xBB\xBF")) return false;
    const std::size_t first = FindIgnoringCase(source, "charset");
    if (first == std::string_view::npos) return false;
    return first + 7 > kPrescanned ||
           FindIgnoringCase(source, "charset", first + 1) != std::string_view::npos;
}

// Whether every script element is a plain <script> whose code is inert. A "<script" that is no
// element (in text, a comment or an attribute) is scanned as one too.
bool AllScriptsAreInert(std::string_view source) {
    constexpr std::string_view kOpen = "<script";
    constexpr std::string_view kClose = "</script";
    for (std::size_t at = FindIgnoringCase(source, kOpen); at != std::string_view::npos;
         at = FindIgnoringCase(source, kOpen, at)) {
        at += kOpen.size();
        // No attribute: no address, type, module, defer or async to take into account.
        if (at >= source.size() || source[at] != '>') return false;
        const std::size_t end = FindIgnoringCase(source, kClose, at + 1);
        // Only "</script" then a blank, "/" or ">" ends the element; the code must hold no "<".
        const std::size_t after = end + kClose.size();
        if (end == std::string_view::npos || after >= source.size() ||
            !(IsSpace(source[after]) || source[after] == '/' || source[after] == '>')) {
            return false;
        }
        if (!IsInertScript(source.substr(at + 1, end - at - 1))) return false;
        at = after;
    }
    return true;
}

}  // namespace

std::string_view WhyDocumentMayChange(std::string_view source, std::string_view mimeType,
                                      std::string_view refreshHeader,
                                      std::string_view headerCharset) {
    if (mimeType != "text/html") return "not an HTML document";
    if (!refreshHeader.empty()) return "a Refresh header";
    if (source.size() > kLargestScannedSource) return "not scanned (too large)";
    // Markup in an encoding whose letters are not single bytes (UTF-16) cannot be scanned so.
    if (source.find('\0') != std::string_view::npos || source.starts_with("\xFE\xFF") ||
        source.starts_with("\xFF\xFE")) {
        return "not scanned (UTF-16)";
    }
    // Shifts of a stateful encoding (ISO-2022-JP) decode to nothing: "<scr\x1B(Bipt" is a
    // script to the engine, and no word here can be read as the engine reads it.
    if (source.find('\x1B') != std::string_view::npos) return "not scanned (escape sequences)";
    if (NamesACharacterSetLate(source, headerCharset)) return "a character set named late";
    // What runs a script, holds a document of its own (whose scripts may reach this one), or
    // attaches a shadow root whose contents are not in the markup read.
    if (!AllScriptsAreInert(source)) return "a script";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kElements = {{
        {"<iframe", "a frame"},
        {"<frame", "a frame"},
        {"<object", "an embedded object"},
        {"<embed", "an embedded object"},
        {"<applet", "an embedded object"},
        {"<portal", "a frame"},
        {"<template", "a template"},
    }};
    for (const auto& [element, reason] : kElements) {
        if (FindIgnoringCase(source, element) != std::string_view::npos) return reason;
    }
    if (FindIgnoringCase(source, "javascript:") != std::string_view::npos)
        return "a javascript: address";
    if (HasEventHandlerAttribute(source)) return "an event handler attribute";
    if (HasRefreshMeta(source)) return "a refresh";
    return {};
}

bool OnlyScriptsAct(std::string_view whyItMayChange) {
    // A refresh, an embedded object and what was not scanned act otherwise, or are not known.
    static constexpr std::array<std::string_view, 5> kScripted = {
        "a script", "a frame", "a template", "a javascript: address", "an event handler attribute"};
    return std::find(kScripted.begin(), kScripted.end(), whyItMayChange) != kScripted.end();
}

}  // namespace kestrova
