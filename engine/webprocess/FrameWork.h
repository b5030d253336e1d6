#pragma once
// What the web process knows of each frame's document: the work its scripts left, the engine's
// own functions taken before any script of the page ran, and the stand-ins in their place.

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::webprocess {

using Micros = gint64;

enum class Kind {
    SetTimeout,
    SetInterval,
    ClearTimer,
    RequestFrame,
    CancelFrame,
    RequestIdle,
    CancelIdle,
    SendRequest,     // XMLHttpRequest's send: followed to its loadend
    Untracked,       // its work is not followed: the page waits for the quiet rule
    AddListener,     // untracked when on an object whose events come from elsewhere
    UntrackedSetter  // an on... handler of such an object
};

// A function that stands in for one of the engine's.
struct Hook {
    Kind kind;
    JSObjectRef original;
    guint64 frame;
    std::string_view reason;  // Untracked, UntrackedSetter
};

// A callback of the page handed to the engine inside one of ours, which notes that it runs.
struct Callback {
    Kind kind;  // SetTimeout, SetInterval, RequestFrame, RequestIdle
    int id = 0;
    Micros interval = 0;
};

// The engine's own functions, taken before any script of the page runs.
struct Originals {
    JSObjectRef apply = nullptr;  // Reflect.apply
    JSObjectRef addEventListener = nullptr;
    JSObjectRef xhrReadyState = nullptr;
    JSObjectRef readyState = nullptr;
    JSObjectRef getAnimations = nullptr;
    JSObjectRef fonts = nullptr;
    JSObjectRef fontsStatus = nullptr;
    JSObjectRef images = nullptr;
    JSObjectRef collectionLength = nullptr;
    JSObjectRef collectionItem = nullptr;
    JSObjectRef imageComplete = nullptr;
    JSObjectRef querySelector = nullptr;
    JSObjectRef body = nullptr;       // Document.prototype.body's getter
    JSObjectRef innerHTML = nullptr;  // Element.prototype.innerHTML's getter
    JSObjectRef toWellFormed = nullptr;
    // Prototypes of objects whose events come from elsewhere, and what a listener there is.
    std::vector<std::pair<JSObjectRef, std::string_view>> untrackedTargets;
};

// What one frame's document has left to run.
struct FrameWork {
    guint64 page = 0;  // the page whose document holds the frame
    JSGlobalContextRef context = nullptr;
    std::map<int, Micros> timers;  // id: when it is next due
    std::set<int> animationFrames;
    std::set<int> idleCallbacks;
    std::map<int, Callback> callbacks;  // by the number its wrapper notes
    int lastCallback = 0;
    JSObjectRef makeWrapper = nullptr;  // (handler, note, frame, number, apply) => wrapper
    JSObjectRef note = nullptr;         // what a wrapper calls as it runs
    int requests = 0;
    std::string untracked;
    Originals originals;
    std::vector<JSValueRef> protectedValues;
};

// Everything the web process knows; the engine calls our functions with no data of ours, so it
// is found through this one pointer, set when the process loads us. A process may serve more
// than one page: each page's frames are its own.
struct Registry {
    std::map<guint64, FrameWork> frames;    // by frame id, unique in the process
    std::map<guint64, guint64> mainFrames;  // page id: its main frame
    std::map<JSObjectRef, Hook> hooks;
    std::map<JSObjectRef, guint64> requestEnds;  // our loadend listeners, each on one request
};
extern Registry* registry;

inline Micros Now() { return g_get_monotonic_time(); }

void Keep(FrameWork& work, JSValueRef value);
void ForgetFrame(guint64 frame);
void ForgetFramesOf(guint64 page);
FrameWork* WorkOf(guint64 frame);
void MarkUntracked(guint64 frame, std::string_view reason);

}  // namespace kestrova::webprocess
