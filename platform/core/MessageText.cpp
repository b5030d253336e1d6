/*
 * Trims or completes message texts by testing the bytes at their ends.
 */
#include "platform/core/MessageText.h"

#include <cstring>

namespace kestrova {

std::string WithFullStop(std::string_view message) {
    std::string text(message);
    // Letters and UTF-8 bytes from 0x80 up gain a stop, and so does '?'; '!', ')' and '.' itself
    // sort no higher than '.' and gain none. The unsigned casts keep bytes from 0x80 up from
    // comparing as negative.
    if (!text.empty() &&
        static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
        text += '.';
    }
    return text;
}

std::string SystemErrorText(int errorNumber) {
    std::string text = std::strerror(errorNumber);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string FirstLineOf(std::string_view text) {
    std::string line(text.substr(0, text.find('\n')));
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return line;
}

}  // namespace kestrova
