#pragma once

#include <glibmm/ustring.h>

#include <string_view>

namespace kestrova {

// Bytes as a widget shows them: invalid UTF-8 sequences appear as U+FFFD; the bytes themselves
// are kept elsewhere unchanged.
Glib::ustring DisplayText(std::string_view bytes);

}  // namespace kestrova
