#include "engine/core/AddressToUri.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kestrova {
namespace {

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// "host:8080" and "host:8080/x" name a port, not a scheme.
bool IsPortAfterColon(const std::string& address, size_t colon) {
    size_t i = colon + 1;
    const size_t digitsStart = i;
    while (i < address.size() && std::isdigit(static_cast<unsigned char>(address[i]))) ++i;
    if (i == digitsStart) return false;
    return i == address.size() || address[i] == '/' || address[i] == '?' || address[i] == '#';
}

// An address is text: the engine takes UTF-8 only. Each byte of a sequence that is not UTF-8
// (a Latin-1 letter, a lone continuation byte, an overlong form) goes as %XX, as a browser sends
// such bytes.
std::string EncodeBytesThatAreNotUtf8(const std::string& address) {
    std::string encoded;
    std::string_view rest(address);
    while (!rest.empty()) {
        const char* validEnd = nullptr;
        g_utf8_validate_len(rest.data(), rest.size(), &validEnd);
        const size_t valid = static_cast<size_t>(validEnd - rest.data());
        encoded.append(rest.substr(0, valid));
        rest.remove_prefix(valid);
        if (rest.empty()) break;
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(rest.front()));
        encoded += escape;
        rest.remove_prefix(1);
    }
    return encoded;
}

}  // namespace

std::string AddressToUri(const std::string& rawEntry) {
    const std::string entry = EncodeBytesThatAreNotUtf8(rawEntry);
    // As the URL standard reads an address: leading and trailing C0 controls and spaces go.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(entry.begin(), entry.end(), isBlank);
    const auto last = std::find_if_not(entry.rbegin(), entry.rend(), isBlank).base();
    const std::string address = first < last ? std::string(first, last) : std::string();
    if (address.empty()) return "about:blank";
    const size_t colon = address.find(':');
    bool hasScheme = colon != std::string::npos && colon > 0 &&
                     std::isalpha(static_cast<unsigned char>(address[0]));
    for (size_t i = 0; hasScheme && i < colon; ++i) hasScheme = IsSchemeChar(address[i]);
    if (hasScheme && !IsPortAfterColon(address, colon)) return address;
    return "http://" + address;
}

}  // namespace kestrova
