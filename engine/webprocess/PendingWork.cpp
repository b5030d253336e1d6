// Loaded into every web process of the program. It stands in for the functions through which a
// page's scripts leave work for later (timers, animation frames, idle callbacks, requests from
// script) and those whose work it does not follow (messages, observers, listeners on objects
// whose events come from elsewhere), and answers the program's question whether anything the page
// left can still run soon. What stands in is native, as the engine's own functions are, and
// calls the engine's own: the same text, name, length, property attributes, `this`, arguments,
// results, ids and exceptions. A callback is handed to the engine inside a strict function of
// the page's own world, so that what it throws reaches the page as thrown there; only a stack
// read inside the callback shows that function's frame.

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/PendingWorkMessage.h"
#include "engine/core/ProcessMemory.h"
#include "platform/GObjectPtr.h"

namespace {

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
    std::string reason;  // Untracked, UntrackedSetter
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
    std::vector<std::pair<JSObjectRef, std::string>> untrackedTargets;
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
Registry* registry = nullptr;

Micros Now() { return g_get_monotonic_time(); }

void Keep(FrameWork& work, JSValueRef value) {
    if (value == nullptr) return;
    JSValueProtect(work.context, value);
    work.protectedValues.push_back(value);
}

void ForgetFrame(guint64 frame) {
    const auto found = registry->frames.find(frame);
    if (found == registry->frames.end()) return;
    FrameWork& work = found->second;
    std::erase_if(registry->hooks,
                  [frame](const auto& entry) { return entry.second.frame == frame; });
    std::erase_if(registry->requestEnds,
                  [frame](const auto& entry) { return entry.second == frame; });
    for (const JSValueRef value : work.protectedValues) JSValueUnprotect(work.context, value);
    JSGlobalContextRelease(work.context);
    registry->frames.erase(found);
}

void ForgetFramesOf(guint64 page) {
    std::vector<guint64> gone;
    for (const auto& [id, work] : registry->frames) {
        if (work.page == page) gone.push_back(id);
    }
    for (const guint64 id : gone) ForgetFrame(id);
}

FrameWork* WorkOf(guint64 frame) {
    const auto found = registry->frames.find(frame);
    return found != registry->frames.end() ? &found->second : nullptr;
}

void MarkUntracked(guint64 frame, std::string_view reason) {
    FrameWork* work = WorkOf(frame);
    if (work != nullptr && work->untracked.empty()) work->untracked = reason;
}

struct String {
    explicit String(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
    ~String() { JSStringRelease(ref); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    JSStringRef ref;
};

std::string Utf8(JSStringRef text) {
    std::string utf8(JSStringGetMaximumUTF8CStringSize(text), '\0');
    utf8.resize(JSStringGetUTF8CString(text, utf8.data(), utf8.size()) - 1);
    return utf8;
}

// Whether a value is a string that reads `expected`; converting it runs nothing of the page's
// only for values the engine's own getters gave.
bool IsText(JSContextRef context, JSValueRef value, const char* expected) {
    if (value == nullptr) return false;
    JSStringRef text = JSValueToStringCopy(context, value, nullptr);
    if (text == nullptr) return false;
    const bool equal = JSStringIsEqualToUTF8CString(text, expected);
    JSStringRelease(text);
    return equal;
}

JSObjectRef ObjectOrNull(JSContextRef context, JSValueRef value) {
    return value != nullptr && JSValueIsObject(context, value)
               ? JSValueToObject(context, value, nullptr)
               : nullptr;
}

// A property read that runs nothing of the page's: only on objects the engine made, for
// properties the page cannot redefine before us.
JSObjectRef Property(JSContextRef context, JSObjectRef object, const char* name) {
    if (object == nullptr) return nullptr;
    const String key(name);
    JSValueRef exception = nullptr;
    const JSValueRef value = JSObjectGetProperty(context, object, key.ref, &exception);
    return exception == nullptr ? ObjectOrNull(context, value) : nullptr;
}

JSValueRef Call(JSContextRef context, JSObjectRef function, JSObjectRef self,
                std::initializer_list<JSValueRef> arguments, JSValueRef* exception = nullptr) {
    if (function == nullptr || !JSObjectIsFunction(context, function)) return nullptr;
    const std::vector<JSValueRef> values(arguments);
    JSValueRef ignored = nullptr;
    return JSObjectCallAsFunction(context, function, self, values.size(), values.data(),
                                  exception != nullptr ? exception : &ignored);
}

// The property's descriptor as Object.getOwnPropertyDescriptor gives it, taken before the page
// can replace that.
JSObjectRef Descriptor(JSContextRef context, JSObjectRef holder, const char* name) {
    JSObjectRef object = Property(context, JSContextGetGlobalObject(context), "Object");
    JSObjectRef get = Property(context, object, "getOwnPropertyDescriptor");
    const String key(name);
    return ObjectOrNull(context,
                        Call(context, get, object, {holder, JSValueMakeString(context, key.ref)}));
}

JSObjectRef Getter(JSContextRef context, JSObjectRef holder, const char* name) {
    return holder == nullptr ? nullptr
                             : Property(context, Descriptor(context, holder, name), "get");
}

bool Define(JSContextRef context, JSObjectRef holder, const char* name, JSObjectRef descriptor) {
    JSObjectRef object = Property(context, JSContextGetGlobalObject(context), "Object");
    JSObjectRef define = Property(context, object, "defineProperty");
    const String key(name);
    JSValueRef exception = nullptr;
    Call(context, define, object, {holder, JSValueMakeString(context, key.ref), descriptor},
         &exception);
    return exception == nullptr;
}

JSValueRef Forward(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
                   const JSValueRef arguments[], JSValueRef* exception);
JSValueRef Ran(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
               const JSValueRef arguments[], JSValueRef* exception);
JSValueRef RequestEnded(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
                        const JSValueRef arguments[], JSValueRef* exception);

// Puts a function of ours in place of `holder[name]` (or of its setter), with the same name,
// length and attributes.
void StandIn(JSContextRef context, guint64 frame, JSObjectRef holder, const char* name, Kind kind,
             std::string reason = {}, bool setter = false) {
    FrameWork* work = WorkOf(frame);
    JSObjectRef descriptor = Descriptor(context, holder, name);
    if (work == nullptr || descriptor == nullptr) return;
    JSObjectRef original = Property(context, descriptor, setter ? "set" : "value");
    if (original == nullptr || !JSObjectIsFunction(context, original)) return;
    // Its text names it as the engine's does: a setter's by the property alone ("function
    // onload()"), though its name is "set onload".
    JSObjectRef ours = JSObjectMakeFunctionWithCallback(context, String(name).ref, &Forward);
    // Its name and length are the engine's: a function made so has length 0.
    for (const char* property : {"length", "name"}) {
        JSObjectRef value = JSObjectMake(context, nullptr, nullptr);
        JSObjectSetProperty(context, value, String("value").ref,
                            JSObjectGetProperty(context, original, String(property).ref, nullptr),
                            kJSPropertyAttributeNone, nullptr);
        if (!Define(context, ours, property, value)) return;
    }
    JSObjectSetProperty(context, descriptor, String(setter ? "set" : "value").ref, ours,
                        kJSPropertyAttributeNone, nullptr);
    if (!Define(context, holder, name, descriptor)) return;
    Keep(*work, ours);
    Keep(*work, original);
    registry->hooks[ours] = Hook{kind, original, frame, std::move(reason)};
}

// A page's callback inside a function of the page's own world that notes each time it runs, so
// that what the callback throws reaches the page as thrown there; or nullptr for anything that
// is not a function (the engine's own answer to it stands). Its number is in `number`.
JSObjectRef Wrap(JSContextRef context, JSValueRef handler, Kind kind, guint64 frame, int& number) {
    JSObjectRef function = ObjectOrNull(context, handler);
    FrameWork* work = WorkOf(frame);
    if (function == nullptr || !JSObjectIsFunction(context, function) || work == nullptr)
        return nullptr;
    number = ++work->lastCallback;
    JSObjectRef wrapper = ObjectOrNull(
        context, Call(context, work->makeWrapper, nullptr,
                      {function, work->note, JSValueMakeNumber(context, static_cast<double>(frame)),
                       JSValueMakeNumber(context, number), work->originals.apply}));
    if (wrapper != nullptr) work->callbacks[number] = Callback{kind};
    return wrapper;
}

void DropCallbackOf(FrameWork& work, Kind kind, int id) {
    std::erase_if(work.callbacks, [&](const auto& entry) {
        return entry.second.kind == kind && entry.second.id == id;
    });
}

// The delay as the engine takes it (a WebIDL long, never below 0), for values whose conversion
// runs nothing of the page's; -1 for the others, which count as due at once.
Micros DelayMicros(JSContextRef context, size_t count, const JSValueRef arguments[]) {
    if (count < 2 || JSValueIsUndefined(context, arguments[1]) ||
        JSValueIsNull(context, arguments[1])) {
        return 0;
    }
    const JSValueRef delay = arguments[1];
    if (!JSValueIsNumber(context, delay) && !JSValueIsString(context, delay) &&
        !JSValueIsBoolean(context, delay)) {
        return -1;
    }
    const double number = JSValueToNumber(context, delay, nullptr);
    // ToInt32: values past 2^31 wrap, and NaN is 0.
    if (!(number >= 0 && number < 2147483648.0)) return number < 0 ? 0 : -1;
    return static_cast<Micros>(number) * 1000;
}

bool IdOf(JSContextRef context, size_t count, const JSValueRef arguments[], int& id) {
    if (count < 1 || !JSValueIsNumber(context, arguments[0])) return false;
    id = static_cast<int>(JSValueToNumber(context, arguments[0], nullptr));
    return true;
}

bool Inherits(JSContextRef context, JSObjectRef object, JSObjectRef prototype) {
    // The prototypes as stored: no trap of the page's runs.
    for (JSValueRef link = JSObjectGetPrototype(context, object);
         link != nullptr && JSValueIsObject(context, link);
         link = JSObjectGetPrototype(context, JSValueToObject(context, link, nullptr))) {
        if (JSValueIsStrictEqual(context, link, prototype)) return true;
    }
    return false;
}

void NoteListener(JSContextRef context, const Hook& hook, JSObjectRef self) {
    FrameWork* work = WorkOf(hook.frame);
    if (work == nullptr || self == nullptr) return;
    for (const auto& [prototype, reason] : work->originals.untrackedTargets) {
        if (Inherits(context, self, prototype)) {
            MarkUntracked(hook.frame, reason);
            return;
        }
    }
}

JSValueRef Forward(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
                   const JSValueRef arguments[], JSValueRef* exception) {
    const auto found = registry->hooks.find(function);
    if (found == registry->hooks.end()) return JSValueMakeUndefined(context);
    const Hook hook = found->second;
    std::vector<JSValueRef> values(arguments, arguments + count);
    JSObjectRef ours = nullptr;
    int number = 0;
    Micros delay = 0;
    switch (hook.kind) {
        case Kind::SetTimeout:
        case Kind::SetInterval:
            delay = DelayMicros(context, count, arguments);
            [[fallthrough]];
        case Kind::RequestFrame:
        case Kind::RequestIdle:
            ours = count > 0 ? Wrap(context, arguments[0], hook.kind, hook.frame, number) : nullptr;
            if (ours != nullptr) {
                values[0] = ours;
            } else if (hook.kind == Kind::SetTimeout || hook.kind == Kind::SetInterval) {
                MarkUntracked(hook.frame, "a timer given code as text");
            }
            break;
        case Kind::Untracked:
        case Kind::UntrackedSetter:
            MarkUntracked(hook.frame, hook.reason);
            break;
        case Kind::AddListener:
            NoteListener(context, hook, self);
            break;
        case Kind::ClearTimer:
        case Kind::CancelFrame:
        case Kind::CancelIdle:
        case Kind::SendRequest:
            break;
    }
    const JSValueRef result = JSObjectCallAsFunction(context, hook.original, self, values.size(),
                                                     values.data(), exception);
    FrameWork* work = WorkOf(hook.frame);
    if (work == nullptr) return result;
    if (result == nullptr || (exception != nullptr && *exception != nullptr)) {
        if (ours != nullptr) work->callbacks.erase(number);
        return result;
    }
    int id = 0;
    const bool numeric = JSValueIsNumber(context, result);
    const int resultId = numeric ? static_cast<int>(JSValueToNumber(context, result, nullptr)) : 0;
    switch (hook.kind) {
        case Kind::SetTimeout:
        case Kind::SetInterval:
            if (ours != nullptr) {
                work->callbacks[number].id = resultId;
                work->callbacks[number].interval = hook.kind == Kind::SetInterval ? delay : 0;
                // Beyond the horizon anyway, a delay the page computes is taken as due at once.
                work->timers[resultId] = delay < 0 ? Now() : Now() + delay;
            }
            break;
        case Kind::RequestFrame:
            if (ours != nullptr) {
                work->callbacks[number].id = resultId;
                work->animationFrames.insert(resultId);
            }
            break;
        case Kind::RequestIdle:
            if (ours != nullptr) {
                work->callbacks[number].id = resultId;
                work->idleCallbacks.insert(resultId);
            }
            break;
        case Kind::ClearTimer:
            if (IdOf(context, count, arguments, id)) {
                work->timers.erase(id);
                DropCallbackOf(*work, Kind::SetTimeout, id);
                DropCallbackOf(*work, Kind::SetInterval, id);
            } else if (count > 0 && JSValueIsObject(context, arguments[0])) {
                MarkUntracked(hook.frame, "a timer cleared by an object");
            }
            break;
        case Kind::CancelFrame:
            if (IdOf(context, count, arguments, id)) {
                work->animationFrames.erase(id);
                DropCallbackOf(*work, Kind::RequestFrame, id);
            }
            break;
        case Kind::CancelIdle:
            if (IdOf(context, count, arguments, id)) {
                work->idleCallbacks.erase(id);
                DropCallbackOf(*work, Kind::RequestIdle, id);
            }
            break;
        case Kind::SendRequest: {
            // A request that ended within send (a synchronous one) leaves nothing.
            const JSValueRef state = Call(context, work->originals.xhrReadyState, self, {});
            if (state != nullptr && JSValueToNumber(context, state, nullptr) == 4) break;
            JSObjectRef ended = JSObjectMakeFunctionWithCallback(context, nullptr, &RequestEnded);
            registry->requestEnds[ended] = hook.frame;
            ++work->requests;
            const String type("loadend");
            Call(context, work->originals.addEventListener, self,
                 {JSValueMakeString(context, type.ref), ended});
            break;
        }
        case Kind::Untracked:
        case Kind::AddListener:
        case Kind::UntrackedSetter:
            break;
    }
    return result;
}

// Called by a wrapper (frame, number) as the page's callback is about to run.
JSValueRef Ran(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
               const JSValueRef arguments[], JSValueRef*) {
    if (count < 2) return JSValueMakeUndefined(context);
    FrameWork* work = WorkOf(static_cast<guint64>(JSValueToNumber(context, arguments[0], nullptr)));
    const int number = static_cast<int>(JSValueToNumber(context, arguments[1], nullptr));
    if (work == nullptr) return JSValueMakeUndefined(context);
    const auto found = work->callbacks.find(number);
    if (found == work->callbacks.end()) return JSValueMakeUndefined(context);
    const Callback callback = found->second;
    switch (callback.kind) {
        case Kind::SetInterval:
            work->timers[callback.id] = Now() + callback.interval;
            return JSValueMakeUndefined(context);
        case Kind::SetTimeout:
            work->timers.erase(callback.id);
            break;
        case Kind::RequestFrame:
            work->animationFrames.erase(callback.id);
            break;
        case Kind::RequestIdle:
            work->idleCallbacks.erase(callback.id);
            break;
        default:
            break;
    }
    work->callbacks.erase(found);
    return JSValueMakeUndefined(context);
}

// Our listener for the loadend of a request sent from script: the page's own listeners ran
// before it, or run in this same event.
JSValueRef RequestEnded(JSContextRef context, JSObjectRef function, JSObjectRef, size_t,
                        const JSValueRef[], JSValueRef*) {
    const auto found = registry->requestEnds.find(function);
    if (found == registry->requestEnds.end()) return JSValueMakeUndefined(context);
    FrameWork* work = WorkOf(found->second);
    registry->requestEnds.erase(found);
    if (work != nullptr && work->requests > 0) --work->requests;
    return JSValueMakeUndefined(context);
}

// Interfaces whose events come from outside the document's own work: a listener on one of them
// makes the page wait for the quiet rule.
constexpr std::pair<const char*, const char*> kUntrackedTargets[] = {
    {"Worker", "a worker"},
    {"SharedWorker", "a worker"},
    {"MessagePort", "a message port"},
    {"BroadcastChannel", "a broadcast channel"},
    {"WebSocket", "a web socket"},
    {"EventSource", "an event source"},
    {"FileReader", "a file reader"},
    {"IDBRequest", "a database request"},
    {"IDBTransaction", "a database request"},
    {"IDBDatabase", "a database request"},
    {"RTCPeerConnection", "a peer connection"},
    {"RTCDataChannel", "a peer connection"},
    {"HTMLMediaElement", "media"},
    {"BaseAudioContext", "media"},
    {"Animation", "an animation"},
    {"Notification", "a notification"},
    {"ServiceWorkerContainer", "a service worker"},
    {"ServiceWorker", "a service worker"},
    {"MediaQueryList", "a media query"},
    {"VisualViewport", "the viewport"},
};

// Functions whose work is not followed. A fetch needs no following: its request is in flight
// for the program from the call until its body has come, and what the page does with the answer
// runs before the web process is idle again, which is when it answers.
constexpr std::pair<const char*, const char*> kUntrackedFunctions[] = {
    {"postMessage", "a message posted"},
};

// Methods whose work is not followed.
struct UntrackedMethod {
    const char* interface;
    const char* method;
    const char* reason;
};
constexpr UntrackedMethod kUntrackedMethods[] = {
    {"MessagePort", "postMessage", "a message posted"},
    {"IntersectionObserver", "observe", "an observer"},
    {"ResizeObserver", "observe", "an observer"},
    {"PerformanceObserver", "observe", "an observer"},
};

JSObjectRef PrototypeOf(JSContextRef context, const char* interface) {
    return Property(context, Property(context, JSContextGetGlobalObject(context), interface),
                    "prototype");
}

void TakeOriginals(JSContextRef context, FrameWork& work) {
    Originals& originals = work.originals;
    originals.apply =
        Property(context, Property(context, JSContextGetGlobalObject(context), "Reflect"), "apply");
    originals.addEventListener =
        Property(context, PrototypeOf(context, "EventTarget"), "addEventListener");
    originals.xhrReadyState = Getter(context, PrototypeOf(context, "XMLHttpRequest"), "readyState");
    JSObjectRef document = PrototypeOf(context, "Document");
    originals.readyState = Getter(context, document, "readyState");
    originals.getAnimations = Property(context, document, "getAnimations");
    originals.fonts = Getter(context, document, "fonts");
    originals.fontsStatus = Getter(context, PrototypeOf(context, "FontFaceSet"), "status");
    originals.images = Getter(context, document, "images");
    JSObjectRef collection = PrototypeOf(context, "HTMLCollection");
    originals.collectionLength = Getter(context, collection, "length");
    originals.collectionItem = Property(context, collection, "item");
    originals.imageComplete = Getter(context, PrototypeOf(context, "HTMLImageElement"), "complete");
    originals.querySelector = Property(context, document, "querySelector");
    originals.body = Getter(context, document, "body");
    originals.innerHTML = Getter(context, PrototypeOf(context, "Element"), "innerHTML");
    originals.toWellFormed = Property(context, PrototypeOf(context, "String"), "toWellFormed");
    for (JSObjectRef value :
         {originals.apply, originals.addEventListener, originals.xhrReadyState,
          originals.readyState, originals.getAnimations, originals.fonts, originals.fontsStatus,
          originals.images, originals.collectionLength, originals.collectionItem,
          originals.imageComplete, originals.querySelector, originals.body, originals.innerHTML,
          originals.toWellFormed}) {
        Keep(work, value);
    }
    for (const auto& [interface, reason] : kUntrackedTargets) {
        JSObjectRef prototype = PrototypeOf(context, interface);
        if (prototype == nullptr) continue;
        Keep(work, prototype);
        originals.untrackedTargets.emplace_back(prototype, reason);
    }
}

// The on... handlers of objects whose events come from elsewhere.
void StandInForHandlers(JSContextRef context, guint64 frame, JSObjectRef prototype,
                        const std::string& reason) {
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, prototype);
    std::vector<std::string> handlers;
    for (size_t i = 0; i < JSPropertyNameArrayGetCount(names); ++i) {
        std::string text = Utf8(JSPropertyNameArrayGetNameAtIndex(names, i));
        if (text.rfind("on", 0) == 0) handlers.push_back(std::move(text));
    }
    JSPropertyNameArrayRelease(names);
    for (const std::string& name : handlers)
        StandIn(context, frame, prototype, name.c_str(), Kind::UntrackedSetter, reason, true);
}

void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) noexcept {
    const guint64 id = webkit_frame_get_id(frame);
    const guint64 pageId = webkit_web_page_get_id(page);
    if (webkit_frame_is_main_frame(frame)) {
        registry->mainFrames[pageId] = id;
        // A new document in the main frame: the frames of the last one are gone with it.
        ForgetFramesOf(pageId);
    } else {
        ForgetFrame(id);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context == nullptr) return;
    FrameWork& work = registry->frames[id];
    work.page = pageId;
    work.context = JSGlobalContextRetain(context);
    TakeOriginals(context, work);
    // The wrapper is made in the page's world, strict so that a callback called with no `this`
    // gets none; Reflect.apply is taken now, before the page can replace it.
    const String parameters[] = {String("handler"), String("note"), String("frame"),
                                 String("number"), String("apply")};
    const JSStringRef names[] = {parameters[0].ref, parameters[1].ref, parameters[2].ref,
                                 parameters[3].ref, parameters[4].ref};
    const String body(
        "'use strict'; return function () { note(frame, number); "
        "return apply(handler, this, arguments); };");
    work.makeWrapper =
        JSObjectMakeFunction(context, nullptr, 5, names, body.ref, nullptr, 1, nullptr);
    work.note = JSObjectMakeFunctionWithCallback(context, nullptr, &Ran);
    Keep(work, work.makeWrapper);
    Keep(work, work.note);
    if (work.makeWrapper == nullptr) return;
    JSObjectRef window = JSContextGetGlobalObject(context);
    StandIn(context, id, window, "setTimeout", Kind::SetTimeout);
    StandIn(context, id, window, "setInterval", Kind::SetInterval);
    StandIn(context, id, window, "clearTimeout", Kind::ClearTimer);
    StandIn(context, id, window, "clearInterval", Kind::ClearTimer);
    StandIn(context, id, window, "requestAnimationFrame", Kind::RequestFrame);
    StandIn(context, id, window, "cancelAnimationFrame", Kind::CancelFrame);
    StandIn(context, id, window, "requestIdleCallback", Kind::RequestIdle);
    StandIn(context, id, window, "cancelIdleCallback", Kind::CancelIdle);
    for (const auto& [name, reason] : kUntrackedFunctions)
        StandIn(context, id, window, name, Kind::Untracked, reason);
    StandIn(context, id, PrototypeOf(context, "XMLHttpRequest"), "send", Kind::SendRequest);
    StandIn(context, id, PrototypeOf(context, "EventTarget"), "addEventListener",
            Kind::AddListener);
    for (const UntrackedMethod& method : kUntrackedMethods) {
        JSObjectRef prototype = PrototypeOf(context, method.interface);
        if (prototype != nullptr)
            StandIn(context, id, prototype, method.method, Kind::Untracked, method.reason);
    }
    for (const auto& [interface, reason] : kUntrackedTargets) {
        JSObjectRef prototype = PrototypeOf(context, interface);
        if (prototype != nullptr) StandInForHandlers(context, id, prototype, reason);
    }
}

// What of one frame's document can still change it: its loading, animations, fonts and images.
std::string DocumentPending(const FrameWork& work) {
    JSContextRef context = work.context;
    const Originals& originals = work.originals;
    JSObjectRef document = Property(context, JSContextGetGlobalObject(context), "document");
    if (document == nullptr) return {};
    const JSValueRef state = Call(context, originals.readyState, document, {});
    if (state != nullptr && !IsText(context, state, "complete")) return "a frame still loading";
    // A refresh sends the document on when its time comes.
    const String refresh("meta[http-equiv=\"refresh\" i]");
    const JSValueRef meta =
        Call(context, originals.querySelector, document, {JSValueMakeString(context, refresh.ref)});
    if (meta != nullptr && !JSValueIsNull(context, meta)) return "a refresh";
    JSObjectRef animations =
        ObjectOrNull(context, Call(context, originals.getAnimations, document, {}));
    if (animations != nullptr &&
        JSValueToNumber(context,
                        JSObjectGetProperty(context, animations, String("length").ref, nullptr),
                        nullptr) > 0) {
        return "an animation";
    }
    JSObjectRef fonts = ObjectOrNull(context, Call(context, originals.fonts, document, {}));
    if (IsText(context, Call(context, originals.fontsStatus, fonts, {}), "loading"))
        return "a font loading";
    JSObjectRef images = ObjectOrNull(context, Call(context, originals.images, document, {}));
    const JSValueRef count = Call(context, originals.collectionLength, images, {});
    const int imageCount =
        count != nullptr ? static_cast<int>(JSValueToNumber(context, count, nullptr)) : 0;
    for (int i = 0; i < imageCount; ++i) {
        JSObjectRef image = ObjectOrNull(context, Call(context, originals.collectionItem, images,
                                                       {JSValueMakeNumber(context, i)}));
        const JSValueRef complete = Call(context, originals.imageComplete, image, {});
        if (complete != nullptr && !JSValueToBoolean(context, complete)) return "an image loading";
    }
    return {};
}

std::string WhyItMayChange(guint64 page) {
    const Micros horizon = Now() + static_cast<Micros>(kestrova::kPendingWorkHorizonMs) * 1000;
    for (const auto& [id, work] : registry->frames) {
        if (work.page != page) continue;
        if (!work.untracked.empty()) return work.untracked;
        if (!work.animationFrames.empty()) return "an animation frame";
        if (!work.idleCallbacks.empty()) return "an idle callback";
        if (work.requests > 0) return "a request from script";
        for (const auto& [timer, due] : work.timers) {
            if (due < horizon) return "a timer";
        }
        std::string document = DocumentPending(work);
        if (!document.empty()) return document;
    }
    return {};
}

// The main document's body markup as the program reads it (a lone surrogate made U+FFFD, cut at
// the first NUL), or nothing when it has no body.
std::optional<std::string> BodyMarkup(const FrameWork& main) {
    JSContextRef context = main.context;
    const Originals& originals = main.originals;
    JSObjectRef document = Property(context, JSContextGetGlobalObject(context), "document");
    JSObjectRef body = ObjectOrNull(context, Call(context, originals.body, document, {}));
    if (body == nullptr) return std::nullopt;
    JSValueRef markup = Call(context, originals.innerHTML, body, {});
    if (markup == nullptr || !JSValueIsString(context, markup)) return std::nullopt;
    if (const JSValueRef wellFormed =
            Call(context, originals.toWellFormed, JSValueToObject(context, markup, nullptr), {})) {
        markup = wellFormed;
    }
    JSStringRef text = JSValueToStringCopy(context, markup, nullptr);
    std::string utf8 = Utf8(text);
    JSStringRelease(text);
    utf8.resize(std::min(utf8.size(), utf8.find('\0')));
    return utf8;
}

// Why the page's document may still change, empty when nothing can change it; then its body
// markup as well.
std::pair<std::string, std::optional<std::string>> Answer(guint64 page) {
    // A main document we hold nothing of (none yet, or no script context) is not known either.
    const auto main = registry->mainFrames.find(page);
    const FrameWork* work = main != registry->mainFrames.end() ? WorkOf(main->second) : nullptr;
    if (work == nullptr) return {"its scripts' work is not known", {}};
    std::string why = WhyItMayChange(page);
    if (!why.empty()) return {std::move(why), {}};
    return {std::string(), BodyMarkup(*work)};
}

// Asked once the page is done with and the empty page is in: what the page left is garbage
// now, so it is collected and the allocators' free memory given back before the process is
// measured, and a process judged by what it keeps rather than by what it has not yet collected.
// No page's script runs in the empty page to tell when its garbage went. The engine's functions
// for it are looked up, not linked: a version without them measures what is left uncollected.
void LetGoOfGarbage(WebKitWebPage* page) {
    if (g_strcmp0(webkit_web_page_get_uri(page), kestrova::kBlankPage) != 0) return;
    using Collect = void (*)(JSContextRef);
    using Release = void (*)();
    static const auto collect =
        reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    static const auto release =
        reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context =
        frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (collect != nullptr && context != nullptr) collect(context);
    if (release != nullptr) release();
    malloc_trim(0);
}

// The answer to kPendingWorkMessage.
GVariant* PendingWorkAnswer(WebKitWebPage* page) {
    const auto [why, body] = Answer(webkit_web_page_get_id(page));
    return g_variant_new("(sms)", why.c_str(), body.has_value() ? body->c_str() : nullptr);
}

// The answer to kOwnMemoryMessage.
GVariant* OwnMemoryAnswer(WebKitWebPage* page) {
    LetGoOfGarbage(page);
    return g_variant_new("(t)", guint64{kestrova::MemoryOfProcess("/proc/self").own});
}

// A question from the program, kept until the web process is idle.
struct Question {
    kestrova::GObjectPtr<WebKitWebPage> page;
    kestrova::GObjectPtr<WebKitUserMessage> message;
    GVariant* (*answer)(WebKitWebPage*);
};

void AnswerWhenIdle(WebKitWebPage* page, WebKitUserMessage* message,
                    GVariant* (*answer)(WebKitWebPage*)) {
    auto question = std::make_unique<Question>(Question{
        kestrova::GObjectPtr<WebKitWebPage>(WEBKIT_WEB_PAGE(g_object_ref(page))),
        kestrova::GObjectPtr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message))),
        answer});
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            const auto* asked = static_cast<const Question*>(data);
            webkit_user_message_send_reply(
                asked->message.get(),
                webkit_user_message_new(webkit_user_message_get_name(asked->message.get()),
                                        asked->answer(asked->page.get())));
            return G_SOURCE_REMOVE;
        },
        question.release(),
        [](gpointer data) { std::unique_ptr<Question>(static_cast<Question*>(data)); });
}

gboolean OnMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, kestrova::kPendingWorkMessage) == 0) {
        // Answered once what is ready to run has run: a script or an event whose request has
        // just ended is run before the answer, not after it. When nothing can run, the body is
        // read in the same moment, so that nothing runs between the answer and the read.
        AnswerWhenIdle(page, message, &PendingWorkAnswer);
        return TRUE;
    }
    if (g_strcmp0(name, kestrova::kOwnMemoryMessage) == 0) {
        // Answered once the main loop is idle: the document the empty page replaced is let go
        // of only after the load that replaced it, and its garbage is collectable then.
        AnswerWhenIdle(page, message, &OwnMemoryAnswer);
        return TRUE;
    }
    return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnMessage), nullptr);
    // A process may outlive a page of its: what the page left goes with it.
    g_object_weak_ref(
        G_OBJECT(page),
        [](gpointer data, GObject*) {
            const guint64 id = GPOINTER_TO_SIZE(data);
            ForgetFramesOf(id);
            registry->mainFrames.erase(id);
        },
        GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    static Registry processRegistry;
    registry = &processRegistry;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
