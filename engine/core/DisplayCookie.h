#pragma once
// The display's cookie, and nothing else of the user's X authority file: what a web process run
// as another user needs to open the program's display (the file itself may hold cookies of
// other displays and other machines). Nothing here allocates: it runs between a fork and an
// exec too.

#include <cstddef>
#include <string_view>

namespace kestrova {

// The number of the display a DISPLAY value names (":1", ":1.0", "unix:1", "host:1.0"), or
// empty when it names none.
std::string_view DisplayNumber(std::string_view display);

// The entries of the X authority file `file` (as libXau writes it) for display `number`,
// copied into `out`: how many bytes were, or 0 when none is there, the file is cut short or
// they do not fit. `out` may be where the file's own bytes are.
std::size_t CookiesOfDisplay(std::string_view file, std::string_view number, char* out,
                             std::size_t size);

}  // namespace kestrova
