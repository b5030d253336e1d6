#pragma once
// Whether an inline script provably leaves nothing to run after it: one that only reads the
// document's elements and sets titles cannot schedule a callback, add a listener, start a
// request or write markup, so the document it leaves at the load stays as it is. Anything the
// scan does not know (another name, a computed member, a block, a template, a regular
// expression, an escape) makes it not inert.

#include <string_view>

namespace kestrova {

bool IsInertScript(std::string_view code);

}  // namespace kestrova
