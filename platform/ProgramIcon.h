#pragma once

#include <gdkmm/pixbuf.h>

namespace kestrova {

// The program icon, 32 x 32: a blue and green globe with a magnifying glass over its lower right
// part, the glass's red handle running to the corner, the corners transparent.
Glib::RefPtr<Gdk::Pixbuf> ProgramIcon();

}  // namespace kestrova
