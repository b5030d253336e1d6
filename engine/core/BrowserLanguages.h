#pragma once

#include <string>
#include <vector>

namespace kestrova {

// The languages pages are told the user prefers, from the process's locale names (most
// preferred first, as GLib gives them): nothing when the engine's own choice from the locale
// stands, en-US when the locale names no language (C, POSIX), as a browser with no preference
// tells pages.
std::vector<std::string> BrowserLanguages(const std::vector<std::string>& localeNames);

}  // namespace kestrova
