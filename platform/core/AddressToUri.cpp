#include "platform/core/AddressToUri.h"

#include <algorithm>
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
    // No digits after the colon means no port, so "about:blank" keeps its scheme.
    if (i == digitsStart) return false;
    return i == address.size() || address[i] == '/' || address[i] == '?' || address[i] == '#';
}

}  // namespace

std::string AddressToUri(const std::string& entry) {
    // As the URL standard reads an address: leading and trailing C0 controls and spaces go.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(entry.begin(), entry.end(), isBlank);
    const auto last = std::find_if_not(entry.rbegin(), entry.rend(), isBlank).base();
    // In an entry of blanks alone, first is the end and last the beginning, so the test yields an
    // empty address.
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
