/*
 * Wraps JavaScriptCore's C calls so that a failed read or call comes back as null, which the next
 * helper accepts, and a chain of lookups needs one check at its end. Results are not protected
 * here: a caller that stores one beyond the current call must protect it, as Keep does.
 */
#include "engine/webprocess/Js.h"

#include <vector>

namespace kestrova::webprocess {

std::string Utf8(JSStringRef text) {
    std::string utf8(JSStringGetMaximumUTF8CStringSize(text), '\0');
    // The count written includes the closing NUL, hence the 1 taken off: "é" writes 3 bytes and
    // leaves 2.
    utf8.resize(JSStringGetUTF8CString(text, utf8.data(), utf8.size()) - 1);
    return utf8;
}

bool IsText(JSContextRef context, JSValueRef value, const char* expected) {
    if (value == nullptr) return false;
    JSStringRef text = JSValueToStringCopy(context, value, nullptr);
    if (text == nullptr) return false;
    const bool equal = JSStringIsEqualToUTF8CString(text, expected);
    JSStringRelease(text);
    return equal;
}

// JavaScript's null and undefined are not objects, so they become nullptr here like any primitive.
JSObjectRef ObjectOrNull(JSContextRef context, JSValueRef value) {
    return value != nullptr && JSValueIsObject(context, value)
               ? JSValueToObject(context, value, nullptr)
               : nullptr;
}

JSObjectRef Property(JSContextRef context, JSObjectRef object, const char* name) {
    if (object == nullptr) return nullptr;
    const String key(name);
    JSValueRef exception = nullptr;
    const JSValueRef value = JSObjectGetProperty(context, object, key.ref, &exception);
    // A number or string property also gives nullptr, so such values have to be read with
    // JSObjectGetProperty itself.
    return exception == nullptr ? ObjectOrNull(context, value) : nullptr;
}

JSValueRef Call(JSContextRef context, JSObjectRef function, JSObjectRef self,
                std::initializer_list<JSValueRef> arguments, JSValueRef* exception) {
    if (function == nullptr || !JSObjectIsFunction(context, function)) return nullptr;
    const std::vector<JSValueRef> values(arguments);
    JSValueRef ignored = nullptr;
    // A call that throws returns null; the exception is dropped unless the caller passed a place
    // for it. A null `self` makes the global object `this`.
    return JSObjectCallAsFunction(context, function, self, values.size(), values.data(),
                                  exception != nullptr ? exception : &ignored);
}

JSObjectRef Descriptor(JSContextRef context, JSObjectRef holder, const char* name) {
    JSObjectRef object = Property(context, JSContextGetGlobalObject(context), "Object");
    JSObjectRef get = Property(context, object, "getOwnPropertyDescriptor");
    const String key(name);
    return ObjectOrNull(context,
                        Call(context, get, object, {holder, JSValueMakeString(context, key.ref)}));
}

JSObjectRef Getter(JSContextRef context, JSObjectRef holder, const char* name) {
    // Only an accessor's descriptor has "get"; for a method such as addEventListener this gives
    // nullptr, and Property is the way to read it.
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
    // defineProperty throws when it refuses, as for a property that is not configurable, so the
    // exception tells the outcome.
    return exception == nullptr;
}

JSObjectRef PrototypeOf(JSContextRef context, const char* interface) {
    return Property(context, Property(context, JSContextGetGlobalObject(context), interface),
                    "prototype");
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

}  // namespace kestrova::webprocess
