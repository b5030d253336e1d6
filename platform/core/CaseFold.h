#pragma once
// The case-insensitive equality that Add uses to refuse a second copy of an entry.

#include <string>
#include <string_view>

namespace kestrova {

// A key that two texts share exactly when they are equal, letter case ignored: Unicode case
// folding for valid UTF-8, ASCII folding for anything else.
std::string CaseFoldKey(std::string_view text);

// Whether `text` folds to `foldedKey` (a CaseFoldKey). Cheap for ASCII text, which needs no
// allocation.
bool MatchesFoldedKey(std::string_view text, std::string_view foldedKey);

}  // namespace kestrova
