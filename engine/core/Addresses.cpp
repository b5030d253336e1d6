#include "engine/core/Addresses.h"

#include <glib.h>

namespace kestrova {

std::string_view WithoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool HasScheme(std::string_view uri, std::string_view scheme) {
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
           g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

bool IsNoSiteAddress(std::string_view uri) {
    return HasScheme(uri, "javascript") || HasScheme(uri, "webkit") ||
           HasScheme(uri, "webkit-pdfjs-viewer");
}

}  // namespace kestrova
