/*
 * Judges addresses by their text alone: which have no site to fetch, which two may share a memory
 * cache, and which words explain a refusal. Scheme tests compare the leading characters only,
 * while hosts and ports come from GLib's parser, whose result is released before returning. An
 * address the parser rejects is no error here: it has no port to name and no site to share.
 */
#include "engine/core/Addresses.h"

#include <glib.h>

#include <optional>
#include <utility>

namespace kestrova {
namespace {

// Whether the address has this scheme, in any case.
bool HasScheme(std::string_view uri, std::string_view scheme) {
    // The colon must come right after the scheme, so "webkit-pdfjs-viewer:" does not pass as
    // "webkit"; the size test keeps that index inside the view.
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
           g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

// https://fetch.spec.whatwg.org/#bad-port
constexpr int kBadPorts[] = {1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,
                             25,   37,   42,   43,   53,   69,   77,   79,   87,   95,   101,  102,
                             103,  104,  109,  110,  111,  113,  115,  117,  119,  123,  135,  137,
                             139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,
                             530,  531,  532,  540,  548,  554,  556,  563,  587,  601,  636,  989,
                             990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061,
                             6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};

}  // namespace

std::string RefusedAddressReason(std::string_view uri) {
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    // An address that names no port, or does not parse, gives -1, which matches no entry and so
    // gets the general reason.
    const int port = parsed != nullptr ? g_uri_get_port(parsed) : -1;
    if (parsed != nullptr) g_uri_unref(parsed);
    for (const int bad : kBadPorts) {
        if (port == bad) {
            return "Port " + std::to_string(port) + " is one that browsers never use";
        }
    }
    return "The engine refused to load this address";
}

bool MayShareMemoryCache(std::string_view previous, std::string_view next) {
    if (WithoutFragment(previous) == WithoutFragment(next)) return false;
    const auto site =
        [](std::string_view uri) -> std::optional<std::pair<std::string, std::string>> {
        const std::string text(uri);
        GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (parsed == nullptr) return std::nullopt;
        const char* scheme = g_uri_get_scheme(parsed);
        const char* host = g_uri_get_host(parsed);
        std::optional<std::pair<std::string, std::string>> found;
        // Other schemes and empty hosts yield no site, so they share with nothing.
        if (host != nullptr && *host != '\0' &&
            (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0)) {
            gchar* lowerScheme = g_ascii_strdown(scheme, -1);
            gchar* lowerHost = g_ascii_strdown(host, -1);
            found.emplace(lowerScheme, lowerHost);
            g_free(lowerScheme);
            g_free(lowerHost);
        }
        g_uri_unref(parsed);
        return found;
    };
    const auto before = site(previous);
    // Two addresses without a site would compare equal as nullopt, hence the first test. The port
    // is not compared: one host on 80 and 8080 is one site.
    return before.has_value() && before == site(next);
}

std::string_view WithoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool IsNoSiteAddress(std::string_view uri) {
    return HasScheme(uri, "javascript") || HasScheme(uri, "webkit") ||
           HasScheme(uri, "webkit-pdfjs-viewer");
}

}  // namespace kestrova
