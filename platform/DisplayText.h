#pragma once

#include <glibmm/ustring.h>

#include <string_view>

namespace kestrova {

// Bytes as a widget shows them: invalid UTF-8 sequences appear as U+FFFD; the bytes themselves
// are kept elsewhere unchanged.
Glib::ustring DisplayText(std::string_view bytes);

// The most characters a list row draws of an entry.
constexpr size_t kMaxRowCharacters = 4096;

// What a list row draws of an entry: its display text, cut after kMaxRowCharacters characters
// (an ellipsis marks the cut). Laying out a line of millions of characters would keep the
// window busy for seconds at every redraw; the entry itself stays whole.
Glib::ustring RowText(std::string_view bytes);

}  // namespace kestrova
