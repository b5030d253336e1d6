#pragma once
// Texts of failure reports, display-free.

#include <string>
#include <string_view>

namespace kestrova {

// The report's text: a full stop is added when the message is not empty and its last byte,
// read unsigned, comes after '.'.
std::string WithFullStop(std::string_view message);

// The system's description of an errno value, without trailing blanks, line breaks or full stops.
std::string SystemErrorText(int errorNumber);

// The first line of a text, without trailing blanks or full stops.
std::string FirstLineOf(std::string_view text);

}  // namespace kestrova
