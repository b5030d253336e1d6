#include "engine/core/BrowserLanguages.h"

#include <algorithm>
#include <string_view>

namespace kestrova {
namespace {

// "C", "C.UTF-8", "POSIX", "POSIX@euro": locales that are no language.
bool NamesNoLanguage(std::string_view name) {
    const std::string_view base = name.substr(0, name.find_first_of(".@"));
    return base.empty() || base == "C" || base == "POSIX";
}

}  // namespace

std::vector<std::string> BrowserLanguages(const std::vector<std::string>& localeNames) {
    if (std::all_of(localeNames.begin(), localeNames.end(), NamesNoLanguage)) return {"en-US"};
    return {};
}

}  // namespace kestrova
