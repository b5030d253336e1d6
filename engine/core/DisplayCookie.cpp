#include "engine/core/DisplayCookie.h"

#include <cstring>

namespace kestrova {
namespace {

// One counted field (two bytes of length, most significant first, then the bytes) at `at`;
// false when the file ends first.
bool Field(std::string_view file, std::size_t& at, std::string_view* value) {
    if (file.size() - at < 2) return false;
    const std::size_t length =
        static_cast<unsigned char>(file[at]) * 256u + static_cast<unsigned char>(file[at + 1]);
    if (file.size() - at - 2 < length) return false;
    if (value != nullptr) *value = file.substr(at + 2, length);
    at += 2 + length;
    return true;
}

}  // namespace

std::string_view DisplayNumber(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return {};
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    return number;
}

std::size_t CookiesOfDisplay(std::string_view file, std::string_view number, char* out,
                             std::size_t size) {
    std::size_t written = 0;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t begin = at;
        std::string_view entryNumber;
        if (file.size() - at < 2) return 0;
        at += 2;  // the address family
        if (!Field(file, at, nullptr) || !Field(file, at, &entryNumber) ||
            !Field(file, at, nullptr) || !Field(file, at, nullptr)) {
            return 0;
        }
        if (entryNumber != number) continue;
        if (size - written < at - begin) return 0;
        std::memmove(out + written, file.data() + begin, at - begin);
        written += at - begin;
    }
    return written;
}

}  // namespace kestrova
