#pragma once

#include <string>

namespace kestrova {

// The file's full absolute name as reports and dialogs show it: made absolute, separators
// folded, no "." or "..", symlinks left as they are.
std::string AbsoluteFileName(const std::string& fileName);

}  // namespace kestrova
