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

}  // namespace kestrova
