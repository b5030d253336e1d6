#include "engine/core/Addresses.h"

#include <glib.h>

namespace kestrova {
namespace {

// Whether the address has this scheme, in any case.
bool HasScheme(std::string_view uri, std::string_view scheme) {
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
           g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

}  // namespace

std::string_view WithoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool IsNoSiteAddress(std::string_view uri) {
    return HasScheme(uri, "javascript") || HasScheme(uri, "webkit") ||
           HasScheme(uri, "webkit-pdfjs-viewer");
}

}  // namespace kestrova
