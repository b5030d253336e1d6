#include "platform/DisplayText.h"

#include <glib.h>

#include <memory>

namespace kestrova {

Glib::ustring DisplayText(std::string_view bytes) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
        return Glib::ustring(bytes.begin(), bytes.end());  // (pointer, n) would count characters
    }
    const std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
    return Glib::ustring(valid.get());
}

Glib::ustring RowText(std::string_view bytes) {
    // A character takes at most four bytes: more than this many bytes always gets cut.
    constexpr size_t kMaxBytes = 4 * kMaxRowCharacters;
    if (bytes.size() <= kMaxRowCharacters) return DisplayText(bytes);
    std::string_view head = bytes.substr(0, kMaxBytes + 4);
    Glib::ustring text = DisplayText(head);
    if (text.size() <= kMaxRowCharacters && head.size() == bytes.size()) return text;
    text.resize(kMaxRowCharacters);
    text += "\u2026";
    return text;
}

}  // namespace kestrova
