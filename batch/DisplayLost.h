#pragma once
// Xlib ends the program when the connection to its display breaks; this program decides how it
// ends then (apart from this file, so that Xlib's macros stay out of the others).

namespace kestrova::batch {

// `action` runs when the display's connection breaks, and ends the program itself.
void WhenTheDisplayGoes(void (*action)());

}  // namespace kestrova::batch
