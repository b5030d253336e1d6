/*
 * Replaces window functions and prototype methods with native functions that share one body,
 * Forward, which looks up the called function object in the registry to learn which engine
 * function to call and what to record. StandInForFrame sets a frame up: it saves the originals,
 * builds the wrapper maker and the note function, then installs the replacements. A scheduled
 * callback gets a number in Wrap, Forward ties that number to the id the engine returns, and Ran
 * uses it to update the record when the callback starts. FrameWork thus holds what is still
 * pending, while work that is not followed goes to MarkUntracked.
 */
#include "engine/webprocess/StandIns.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/WaitReasons.h"
#include "engine/webprocess/Js.h"

namespace kestrova::webprocess {
namespace {

JSValueRef Forward(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
                   const JSValueRef arguments[], JSValueRef* exception);
JSValueRef Ran(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
               const JSValueRef arguments[], JSValueRef* exception);
JSValueRef RequestEnded(JSContextRef context, JSObjectRef function, JSObjectRef self, size_t count,
                        const JSValueRef arguments[], JSValueRef* exception);

// Puts a function of ours in place of `holder[name]` (or of its setter), with the same name,
// length and attributes.
void StandIn(JSContextRef context, guint64 frame, JSObjectRef holder, const char* name, Kind kind,
             std::string_view reason = {}, bool setter = false) {
    // Without a record for the frame or a descriptor for the name nothing is replaced, and the
    // page goes on with the engine's property.
    FrameWork* work = WorkOf(frame);
    JSObjectRef descriptor = Descriptor(context, holder, name);
    if (work == nullptr || descriptor == nullptr) return;
    // A setter sits in the descriptor's `set` field and a method in its `value` field. A property
    // of the other sort yields no function here and is left alone.
    JSObjectRef original = Property(context, descriptor, setter ? "set" : "value");
    if (original == nullptr || !JSObjectIsFunction(context, original)) return;
    // Its text names it as the engine's does: a setter's by the property alone ("function
    // onload()"), though its name is "set onload".
    JSObjectRef ours = JSObjectMakeFunctionWithCallback(context, String(name).ref, &Forward);
    // Its name and length are the engine's: a function made so has length 0.
    for (const char* property : {"length", "name"}) {
        // The descriptor names only `value` and leaves the attributes out. If either definition
        // fails, the function returns before the holder has been touched.
        JSObjectRef value = JSObjectMake(context, nullptr, nullptr);
        JSObjectSetProperty(context, value, String("value").ref,
                            JSObjectGetProperty(context, original, String(property).ref, nullptr),
                            kJSPropertyAttributeNone, nullptr);
        if (!Define(context, ours, property, value)) return;
    }
    // The engine's own descriptor is reused with this one field changed, so the attributes, and
    // the getter beside a replaced setter, carry over.
    JSObjectSetProperty(context, descriptor, String(setter ? "set" : "value").ref, ours,
                        kJSPropertyAttributeNone, nullptr);
    if (!Define(context, holder, name, descriptor)) return;
    // The garbage collector does not see objects that only a C++ map refers to, hence the two Keep
    // calls. The hook is entered only after the definition succeeded, under the function object
    // itself, which is what Forward is handed when the page calls it.
    Keep(*work, ours);
    Keep(*work, original);
    registry->hooks[ours] = Hook{kind, original, frame, reason};
}

// A page's callback inside a function of the page's own world that notes each time it runs, so
// that what the callback throws reaches the page as thrown there; or nullptr for anything that
// is not a function (the engine's own answer to it stands). Its number is in `number`.
JSObjectRef Wrap(JSContextRef context, JSValueRef handler, Kind kind, guint64 frame, int& number) {
    JSObjectRef function = ObjectOrNull(context, handler);
    FrameWork* work = WorkOf(frame);
    if (function == nullptr || !JSObjectIsFunction(context, function) || work == nullptr)
        return nullptr;
    // Numbers are our own, because the engine's id is not known until its function has returned. A
    // number spent on a wrapper that could not be made is simply not used again.
    number = ++work->lastCallback;
    JSObjectRef wrapper = ObjectOrNull(
        context, Call(context, work->makeWrapper, nullptr,
                      {function, work->note, JSValueMakeNumber(context, static_cast<double>(frame)),
                       JSValueMakeNumber(context, number), work->originals.apply}));
    // The record starts with its kind alone; Forward fills in the id and the interval after the
    // engine has accepted the callback.
    if (wrapper != nullptr) work->callbacks[number] = Callback{kind};
    return wrapper;
}

// Records are keyed by our number, so finding one by the engine's id takes a scan. The kind is
// compared too, since a timer and an animation frame can have the same id.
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
    // Converting an object could run its valueOf or toString, once here and again in the engine,
    // which the page could notice.
    if (!JSValueIsNumber(context, delay) && !JSValueIsString(context, delay) &&
        !JSValueIsBoolean(context, delay)) {
        return -1;
    }
    // The fraction is dropped and milliseconds become microseconds: "250" gives 250000 and 1.9
    // gives 1000. A negative number such as -5 gives 0, while "abc" (NaN) and 3000000000 give -1.
    const double number = JSValueToNumber(context, delay, nullptr);
    // ToInt32: values past 2^31 wrap, and NaN is 0.
    if (!(number >= 0 && number < 2147483648.0)) return number < 0 ? 0 : -1;
    return static_cast<Micros>(number) * 1000;
}

// Returns false, with `id` left as it was, for a missing argument or one that is not a number.
// Converting a value that is already a number runs no page code.
bool IdOf(JSContextRef context, size_t count, const JSValueRef arguments[], int& id) {
    if (count < 1 || !JSValueIsNumber(context, arguments[0])) return false;
    id = static_cast<int>(JSValueToNumber(context, arguments[0], nullptr));
    return true;
}

// One replacement of addEventListener on EventTarget serves every object that inherits it, so the
// receiver has to be tested against the saved prototypes. The first match gives the reason, and a
// receiver that matches none leaves no mark.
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
    // Copied, so that nothing below depends on the registry entry staying in place while the
    // engine's function runs, possibly with page code inside it.
    const Hook hook = found->second;
    std::vector<JSValueRef> values(arguments, arguments + count);
    JSObjectRef ours = nullptr;
    int number = 0;
    Micros delay = 0;
    switch (hook.kind) {
        case Kind::SetTimeout:
        case Kind::SetInterval:
            // Worked out from the page's own arguments before the engine is called; the
            // fall-through then wraps the callback as for frames and idle callbacks.
            delay = DelayMicros(context, count, arguments);
            [[fallthrough]];
        case Kind::RequestFrame:
        case Kind::RequestIdle:
            // When no wrapper comes back, `values` still holds the page's own argument, and the
            // engine accepts or rejects it as usual.
            ours = count > 0 ? Wrap(context, arguments[0], hook.kind, hook.frame, number) : nullptr;
            if (ours != nullptr) {
                values[0] = ours;
            } else if (hook.kind == Kind::SetTimeout || hook.kind == Kind::SetInterval) {
                // A timer whose first argument was not wrapped, such as a string of code, can
                // still run later, but no note would come from it.
                MarkUntracked(hook.frame, wait::kTimerGivenCode);
            }
            break;
        case Kind::Untracked:
        case Kind::UntrackedSetter:
            // Marked before the engine's function is called, so the mark stands even if that call
            // throws.
            MarkUntracked(hook.frame, hook.reason);
            break;
        case Kind::AddListener:
            NoteListener(context, hook, self);
            break;
        // These need nothing beforehand: their records change only after the engine's function has
        // returned without an exception.
        case Kind::ClearTimer:
        case Kind::CancelFrame:
        case Kind::CancelIdle:
        case Kind::SendRequest:
            break;
    }
    // An exception goes straight into the caller's `exception`, so the page sees it as coming from
    // the function it called.
    const JSValueRef result = JSObjectCallAsFunction(context, hook.original, self, values.size(),
                                                     values.data(), exception);
    // Looked up after the call and not before, because page code run by the engine's function may
    // have ended the frame's record.
    FrameWork* work = WorkOf(hook.frame);
    if (work == nullptr) return result;
    if (result == nullptr || (exception != nullptr && *exception != nullptr)) {
        // The engine took no callback, so the record made by Wrap would never get an id and would
        // stay for good.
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
                // The engine runs timers from a later task, so the id is in place before Ran can
                // ask for it. With id 7 and a delay of 250 ms, the record gets id 7 and timers[7]
                // becomes Now() + 250000.
                work->callbacks[number].id = resultId;
                // Kept for Ran, which sets the next due time of an interval from it; a timeout
                // runs once and needs none.
                work->callbacks[number].interval = hook.kind == Kind::SetInterval ? delay : 0;
                // Beyond the horizon anyway, a delay the page computes is taken as due at once.
                work->timers[resultId] = delay < 0 ? Now() : Now() + delay;
            }
            break;
        case Kind::RequestFrame:
            if (ours != nullptr) {
                work->callbacks[number].id = resultId;
                // Stays in the set until Ran sees the callback start or the page cancels this id.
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
                // Timeouts and intervals share one set of ids, and the platform lets either clear
                // function end either sort, so both kinds are dropped. An id with no record
                // removes nothing.
                DropCallbackOf(*work, Kind::SetTimeout, id);
                DropCallbackOf(*work, Kind::SetInterval, id);
            } else if (count > 0 && JSValueIsObject(context, arguments[0])) {
                // The engine turns an object into an id by running its conversion, which may be
                // page code, so which timer was cleared is not known here.
                MarkUntracked(hook.frame, wait::kTimerClearedByObject);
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
                // The pending id and the callback record go together; a record left behind would
                // have no run to remove it.
                work->idleCallbacks.erase(id);
                DropCallbackOf(*work, Kind::RequestIdle, id);
            }
            break;
        case Kind::SendRequest: {
            // A request that ended within send (a synchronous one) leaves nothing.
            const JSValueRef state = Call(context, work->originals.xhrReadyState, self, {});
            // 4 is DONE. If the state could not be read, the request counts as still running and
            // gets its listener.
            if (state != nullptr && JSValueToNumber(context, state, nullptr) == 4) break;
            // A new function object for each send, because RequestEnded tells requests apart by
            // the function that was called. Two requests in flight have two entries and each takes
            // one off the count.
            JSObjectRef ended = JSObjectMakeFunctionWithCallback(context, nullptr, &RequestEnded);
            registry->requestEnds[ended] = hook.frame;
            ++work->requests;
            // The loadend event follows success, error, abort and timeout alike, so one listener
            // covers these endings.
            const String type("loadend");
            // The saved original is called, not the property on the object, so our own listener
            // does not pass through Forward and cannot be diverted by a page that replaces
            // addEventListener.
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
    // The frame's id travelled through script as a number, which holds whole values exactly up to
    // 2^53.
    FrameWork* work = WorkOf(static_cast<guint64>(JSValueToNumber(context, arguments[0], nullptr)));
    const int number = static_cast<int>(JSValueToNumber(context, arguments[1], nullptr));
    if (work == nullptr) return JSValueMakeUndefined(context);
    const auto found = work->callbacks.find(number);
    // A callback whose record was dropped when the page cleared it has nothing left to update.
    if (found == work->callbacks.end()) return JSValueMakeUndefined(context);
    const Callback callback = found->second;
    switch (callback.kind) {
        case Kind::SetInterval:
            // The same wrapper runs again, so its record stays and only the due time moves,
            // counted from the start of this run. Since the note comes before the page's handler,
            // a clearInterval inside the handler removes the time just set.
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
    // Timeouts, animation frames and idle callbacks run once, so the record goes with the pending
    // id.
    work->callbacks.erase(found);
    return JSValueMakeUndefined(context);
}

// Our listener for the loadend of a request sent from script: the page's own listeners ran
// before it, or run in this same event.
JSValueRef RequestEnded(JSContextRef context, JSObjectRef function, JSObjectRef, size_t,
                        const JSValueRef[], JSValueRef*) {
    const auto found = registry->requestEnds.find(function);
    // The listener stays on the request object. If the page sends the same object again, the older
    // listener is called too, finds its entry gone and leaves the count alone.
    if (found == registry->requestEnds.end()) return JSValueMakeUndefined(context);
    FrameWork* work = WorkOf(found->second);
    registry->requestEnds.erase(found);
    // The test for zero keeps the count from going below it.
    if (work != nullptr && work->requests > 0) --work->requests;
    return JSValueMakeUndefined(context);
}

// Interfaces whose events come from outside the document's own work: a listener on one of them
// makes the page wait for the quiet rule.
constexpr std::pair<const char*, std::string_view> kUntrackedTargets[] = {
    {"Worker", wait::kWorker},
    {"SharedWorker", wait::kWorker},
    {"MessagePort", wait::kMessagePort},
    {"BroadcastChannel", wait::kBroadcastChannel},
    {"WebSocket", wait::kWebSocket},
    {"EventSource", wait::kEventSource},
    {"FileReader", wait::kFileReader},
    {"IDBRequest", wait::kDatabaseRequest},
    {"IDBTransaction", wait::kDatabaseRequest},
    {"IDBDatabase", wait::kDatabaseRequest},
    {"RTCPeerConnection", wait::kPeerConnection},
    {"RTCDataChannel", wait::kPeerConnection},
    {"HTMLMediaElement", wait::kMedia},
    {"BaseAudioContext", wait::kMedia},
    {"Animation", wait::kAnimation},
    {"Notification", wait::kNotification},
    {"ServiceWorkerContainer", wait::kServiceWorker},
    {"ServiceWorker", wait::kServiceWorker},
    {"MediaQueryList", wait::kMediaQuery},
    {"VisualViewport", wait::kViewport},
};

// Functions whose work is not followed. A fetch needs no following: its request is in flight
// for the program from the call until its body has come, and what the page does with the answer
// runs before the web process is idle again, which is when it answers.
constexpr std::pair<const char*, std::string_view> kUntrackedFunctions[] = {
    {"postMessage", wait::kMessagePosted},
};

// Methods whose work is not followed.
struct UntrackedMethod {
    const char* interface;
    const char* method;
    std::string_view reason;
};
// Each row is looked up on the named interface's prototype, and StandInForFrame passes over a row
// whose prototype is not there.
constexpr UntrackedMethod kUntrackedMethods[] = {
    {"MessagePort", "postMessage", wait::kMessagePosted},
    {"IntersectionObserver", "observe", wait::kObserver},
    {"ResizeObserver", "observe", wait::kObserver},
    {"PerformanceObserver", "observe", wait::kObserver},
};

// Saves what later code calls or reads, so that it does not depend on properties the page may
// since have changed or deleted.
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
    // A function added to the originals above belongs in this list as well: once the page deletes
    // the property, nothing else may hold it.
    for (JSObjectRef value :
         {originals.apply, originals.addEventListener, originals.xhrReadyState,
          originals.readyState, originals.getAnimations, originals.fonts, originals.fontsStatus,
          originals.images, originals.collectionLength, originals.collectionItem,
          originals.imageComplete, originals.querySelector, originals.body, originals.innerHTML,
          originals.toWellFormed}) {
        Keep(work, value);
    }
    // The prototypes are saved, not the interface names, so NoteListener can still recognise an
    // object after the page has assigned something else to the name.
    for (const auto& [interface, reason] : kUntrackedTargets) {
        JSObjectRef prototype = PrototypeOf(context, interface);
        if (prototype == nullptr) continue;
        Keep(work, prototype);
        originals.untrackedTargets.emplace_back(prototype, reason);
    }
}

// The on... handlers of objects whose events come from elsewhere.
void StandInForHandlers(JSContextRef context, guint64 frame, JSObjectRef prototype,
                        std::string_view reason) {
    // The names are gathered as strings first, so the array can be released before StandIn changes
    // the prototype.
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, prototype);
    std::vector<std::string> handlers;
    for (size_t i = 0; i < JSPropertyNameArrayGetCount(names); ++i) {
        std::string text = Utf8(JSPropertyNameArrayGetNameAtIndex(names, i));
        // Searching backwards from position 0 tests only the start of the name: "onmessage" passes
        // and "connection" does not. A passing name without a setter is turned away by StandIn.
        if (text.rfind("on", 0) == 0) handlers.push_back(std::move(text));
    }
    JSPropertyNameArrayRelease(names);
    for (const std::string& name : handlers)
        StandIn(context, frame, prototype, name.c_str(), Kind::UntrackedSetter, reason, true);
}

}  // namespace

void StandInForFrame(JSContextRef context, guint64 id, FrameWork& work) {
    // Must come before the first StandIn: afterwards the property lookups would find our
    // functions, and the saved addEventListener would lead back into Forward.
    TakeOriginals(context, work);
    // The wrapper is made in the page's world, strict so that a callback called with no `this`
    // gets none; Reflect.apply is taken now, before the page can replace it.
    const String parameters[] = {String("handler"), String("note"), String("frame"),
                                 String("number"), String("apply")};
    const JSStringRef names[] = {parameters[0].ref, parameters[1].ref, parameters[2].ref,
                                 parameters[3].ref, parameters[4].ref};
    // The maker returns a function that closes over its five parameters, so no global of the page
    // is consulted when it runs. For frame 3 and number 12 it calls note(3, 12) first, and only
    // then the handler with the engine's arguments, so Ran has updated the records before the
    // handler schedules anything new.
    const String body(
        "'use strict'; return function () { note(frame, number); "
        "return apply(handler, this, arguments); };");
    work.makeWrapper =
        JSObjectMakeFunction(context, nullptr, 5, names, body.ref, nullptr, 1, nullptr);
    work.note = JSObjectMakeFunctionWithCallback(context, nullptr, &Ran);
    Keep(work, work.makeWrapper);
    Keep(work, work.note);
    // Without the maker no callback could be followed, so the page is left with the engine's
    // functions throughout.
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
    // Most event targets inherit this one method, so it is replaced here once and NoteListener
    // sorts out the receivers.
    StandIn(context, id, PrototypeOf(context, "EventTarget"), "addEventListener",
            Kind::AddListener);
    for (const UntrackedMethod& method : kUntrackedMethods) {
        JSObjectRef prototype = PrototypeOf(context, method.interface);
        if (prototype != nullptr)
            StandIn(context, id, prototype, method.method, Kind::Untracked, method.reason);
    }
    // An on... handler is set through a setter of its own and does not pass through the replaced
    // addEventListener, so these setters are replaced prototype by prototype.
    for (const auto& [interface, reason] : kUntrackedTargets) {
        JSObjectRef prototype = PrototypeOf(context, interface);
        if (prototype != nullptr) StandInForHandlers(context, id, prototype, reason);
    }
}

}  // namespace kestrova::webprocess
