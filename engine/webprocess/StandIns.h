#pragma once
// The functions that stand in for the engine's in a frame's window: those through which a page's
// scripts leave work for later (timers, animation frames, idle callbacks, requests from script),
// followed to its end, and those whose work is not followed (messages, observers, listeners on
// objects whose events come from elsewhere), which make the page wait for the quiet rule. What
// stands in is native, as the engine's own functions are, and calls the engine's own: the same
// text, name, length, property attributes, `this`, arguments, results, ids and exceptions. A
// callback is handed to the engine inside a strict function of the page's own world, so that
// what it throws reaches the page as thrown there; only a stack read inside the callback shows
// that function's frame.

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include "engine/webprocess/FrameWork.h"

namespace kestrova::webprocess {

// Takes the engine's own functions of a frame whose window was just made and puts ours in place.
void StandInForFrame(JSContextRef context, guint64 id, FrameWork& work);

}  // namespace kestrova::webprocess
