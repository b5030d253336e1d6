#pragma once
// The engine's views lie outside the window's visible area: no user ever sees them, so they
// are offered to no assistive tool either. A screen reader walking the window's accessibility
// tree would otherwise reach each view, and through it the tree of its web process, which does
// not answer while a page's script never yields (measured: 25-46 s for one walk).

#include <webkit2/webkit2.h>

namespace kestrova {

// Once `view` is put into a container, that container (and every one of its kind) offers
// assistive tools all of its children but its web views.
void KeepFromAssistiveTools(WebKitWebView* view);

}  // namespace kestrova
