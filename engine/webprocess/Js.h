#pragma once
// Reading and calling the page's objects from the web process, through the engine's C interface:
// only what the engine made, so that nothing of the page's runs.

#include <JavaScriptCore/JavaScript.h>

#include <initializer_list>
#include <string>

namespace kestrova::webprocess {

struct String {
    explicit String(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
    ~String() { JSStringRelease(ref); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    JSStringRef ref;
};

std::string Utf8(JSStringRef text);

// Whether a value is a string that reads `expected`; converting it runs nothing of the page's
// only for values the engine's own getters gave.
bool IsText(JSContextRef context, JSValueRef value, const char* expected);

JSObjectRef ObjectOrNull(JSContextRef context, JSValueRef value);

// A property read that runs nothing of the page's: only on objects the engine made, for
// properties the page cannot redefine before us.
JSObjectRef Property(JSContextRef context, JSObjectRef object, const char* name);

JSValueRef Call(JSContextRef context, JSObjectRef function, JSObjectRef self,
                std::initializer_list<JSValueRef> arguments, JSValueRef* exception = nullptr);

// The property's descriptor as Object.getOwnPropertyDescriptor gives it, taken before the page
// can replace that.
JSObjectRef Descriptor(JSContextRef context, JSObjectRef holder, const char* name);

JSObjectRef Getter(JSContextRef context, JSObjectRef holder, const char* name);

bool Define(JSContextRef context, JSObjectRef holder, const char* name, JSObjectRef descriptor);

JSObjectRef PrototypeOf(JSContextRef context, const char* interface);

bool Inherits(JSContextRef context, JSObjectRef object, JSObjectRef prototype);

}  // namespace kestrova::webprocess
