#pragma once
// The answer to the program's question: why a page's document may still change, and when
// nothing can, its body markup read in the same moment.

#include <glib.h>

#include <optional>
#include <string>
#include <utility>

namespace kestrova::webprocess {

// Why the page's document may still change, empty when nothing can change it; then its body
// markup as well.
std::pair<std::string, std::optional<std::string>> Answer(guint64 page);

}  // namespace kestrova::webprocess
