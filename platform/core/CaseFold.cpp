/*
 * Compares texts without regard to letter case by folding them to keys, with a shortcut for pure
 * ASCII that avoids GLib and, when matching, any allocation.
 */
#include "platform/core/CaseFold.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kestrova {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Eight bytes at a time: Add runs this over every entry of lists of a million.
bool IsAscii(std::string_view text) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // Copying the bytes avoids an unaligned read.
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    // A byte outside ASCII has its top bit set, and OR keeps that bit. Eleven bytes take one word
    // and three single steps.
    return (high & 0x8080808080808080ull) == 0;
}

std::string AsciiFold(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), AsciiLower);
    return folded;
}

}  // namespace

std::string CaseFoldKey(std::string_view text) {
    // Validation also rejects NUL bytes, so the C string returned below cannot be cut short.
    if (IsAscii(text) || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return AsciiFold(text);
    }
    const std::unique_ptr<gchar, decltype(&g_free)> folded(
        g_utf8_casefold(text.data(), static_cast<gssize>(text.size())), &g_free);
    return folded.get();
}

bool MatchesFoldedKey(std::string_view text, std::string_view foldedKey) {
    if (IsAscii(text)) {
        // Equal sizes are required before std::equal, which does not check the key's end.
        return text.size() == foldedKey.size() &&
               std::equal(text.begin(), text.end(), foldedKey.begin(),
                          [](char a, char b) { return AsciiLower(a) == b; });
    }
    return CaseFoldKey(text) == foldedKey;
}

}  // namespace kestrova
