/*
 * Judges a page by walking the frames the registry holds for it and stopping at the first reason
 * found. For each frame the recorded work comes first (untracked work, callbacks, requests,
 * timers), then questions put to the live document through the functions saved in Originals. Only
 * when no frame gives a reason is the main frame's body markup read, so a reason and markup never
 * come back together. Nothing here changes the registry.
 */
#include "engine/webprocess/Answer.h"

#include <algorithm>
#include <string_view>

#include "engine/PendingWorkMessage.h"
#include "engine/core/WaitReasons.h"
#include "engine/webprocess/FrameWork.h"
#include "engine/webprocess/Js.h"

namespace kestrova::webprocess {
namespace {

// What of one frame's document can still change it: its loading, animations, fonts and images.
std::string_view DocumentPending(const FrameWork& work) {
    JSContextRef context = work.context;
    const Originals& originals = work.originals;
    JSObjectRef document = Property(context, JSContextGetGlobalObject(context), "document");
    if (document == nullptr) return {};
    const JSValueRef state = Call(context, originals.readyState, document, {});
    // Both "loading" and "interactive" count as still loading. Call gives a null pointer when a
    // getter is absent or throws, and such a check is passed over, not taken as a reason.
    if (state != nullptr && !IsText(context, state, "complete")) return wait::kFrameLoading;
    // A refresh sends the document on when its time comes.
    const String refresh("meta[http-equiv=\"refresh\" i]");
    const JSValueRef meta =
        Call(context, originals.querySelector, document, {JSValueMakeString(context, refresh.ref)});
    // No match is JavaScript's null, a real value, while a failed call is a null pointer, so both
    // are ruled out.
    if (meta != nullptr && !JSValueIsNull(context, meta)) return wait::kRefresh;
    JSObjectRef animations =
        ObjectOrNull(context, Call(context, originals.getAnimations, document, {}));
    if (animations != nullptr &&
        JSValueToNumber(context,
                        JSObjectGetProperty(context, animations, String("length").ref, nullptr),
                        nullptr) > 0) {
        return wait::kAnimation;
    }
    JSObjectRef fonts = ObjectOrNull(context, Call(context, originals.fonts, document, {}));
    if (IsText(context, Call(context, originals.fontsStatus, fonts, {}), "loading"))
        return wait::kFontLoading;
    JSObjectRef images = ObjectOrNull(context, Call(context, originals.images, document, {}));
    const JSValueRef count = Call(context, originals.collectionLength, images, {});
    // A collection that cannot be read counts as 0 images, and the loop is skipped.
    const int imageCount =
        count != nullptr ? static_cast<int>(JSValueToNumber(context, count, nullptr)) : 0;
    for (int i = 0; i < imageCount; ++i) {
        JSObjectRef image = ObjectOrNull(context, Call(context, originals.collectionItem, images,
                                                       {JSValueMakeNumber(context, i)}));
        const JSValueRef complete = Call(context, originals.imageComplete, image, {});
        if (complete != nullptr && !JSValueToBoolean(context, complete)) return wait::kImageLoading;
    }
    return {};
}

std::string_view WhyItMayChange(guint64 page) {
    // The clock counts microseconds, so a horizon of 500 ms would add 500000. The cast comes first
    // to multiply in 64 bits.
    const Micros horizon = Now() + static_cast<Micros>(kestrova::kPendingWorkHorizonMs) * 1000;
    for (const auto& [id, work] : registry->frames) {
        if (work.page != page) continue;
        // The view points into this frame's own string and holds only while its record stands, so
        // Answer copies it at once.
        if (!work.untracked.empty()) return work.untracked;
        if (!work.animationFrames.empty()) return wait::kAnimationFrame;
        if (!work.idleCallbacks.empty()) return wait::kIdleCallback;
        if (work.requests > 0) return wait::kRequestFromScript;
        for (const auto& [timer, due] : work.timers) {
            // Timers are ordered by id, not by due time, so a later one may be due sooner and the
            // loop goes on. One already overdue counts, one due exactly at the horizon does not.
            if (due < horizon) return wait::kTimer;
        }
        const std::string_view document = DocumentPending(work);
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
    // The markup is a primitive string, so it is made an object to serve as `this`. In an engine
    // without toWellFormed the call gives null and the markup stays as read.
    if (const JSValueRef wellFormed =
            Call(context, originals.toWellFormed, JSValueToObject(context, markup, nullptr), {})) {
        markup = wellFormed;
    }
    JSStringRef text = JSValueToStringCopy(context, markup, nullptr);
    std::string utf8 = Utf8(text);
    JSStringRelease(text);
    // Without a NUL, find gives npos, the largest size, and min keeps the whole text; with "ab",
    // NUL, "cd" the sizes are 5 and 2, and "ab" is left.
    utf8.resize(std::min(utf8.size(), utf8.find('\0')));
    return utf8;
}

}  // namespace

std::pair<std::string, std::optional<std::string>> Answer(guint64 page) {
    // A main document we hold nothing of (none yet, or no script context) is not known either.
    const auto main = registry->mainFrames.find(page);
    const FrameWork* work = main != registry->mainFrames.end() ? WorkOf(main->second) : nullptr;
    if (work == nullptr) return {std::string(wait::kNotKnown), {}};
    // The reason may come from a subframe as well, though the markup is the main frame's alone.
    const std::string_view why = WhyItMayChange(page);
    if (!why.empty()) return {std::string(why), {}};
    return {std::string(), BodyMarkup(*work)};
}

}  // namespace kestrova::webprocess
