/*
 * Decides from the text alone whether an entry already names a scheme: valid scheme characters
 * before the first colon pass it through unchanged, unless a port follows that colon.
 */
#include "platform/AddressToUri.h"

#include <cctype>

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

}  // namespace

std::string AddressToUri(const std::string& address) {
    if (address.empty()) return "about:blank";
    const size_t colon = address.find(':');
    bool hasScheme = colon != std::string::npos && colon > 0 &&
                     std::isalpha(static_cast<unsigned char>(address[0]));
    for (size_t i = 0; hasScheme && i < colon; ++i) hasScheme = IsSchemeChar(address[i]);
    if (hasScheme && !IsPortAfterColon(address, colon)) return address;
    return "http://" + address;
}

}  // namespace kestrova
