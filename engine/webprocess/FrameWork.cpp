/*
 * Keeps the registry's record of each frame and takes it apart when the frame's document goes. A
 * value given to Keep stays protected from collection until ForgetFrame lets it go. All but Keep
 * read the registry pointer, which must be set first.
 */
#include "engine/webprocess/FrameWork.h"

namespace kestrova::webprocess {

Registry* registry = nullptr;

void Keep(FrameWork& work, JSValueRef value) {
    if (value == nullptr) return;
    JSValueProtect(work.context, value);
    work.protectedValues.push_back(value);
}

void ForgetFrame(guint64 frame) {
    const auto found = registry->frames.find(frame);
    if (found == registry->frames.end()) return;
    FrameWork& work = found->second;
    // Entries keyed by the frame's functions go before those functions are unprotected; the
    // context is released last, since unprotecting needs it.
    std::erase_if(registry->hooks,
                  [frame](const auto& entry) { return entry.second.frame == frame; });
    std::erase_if(registry->requestEnds,
                  [frame](const auto& entry) { return entry.second == frame; });
    for (const JSValueRef value : work.protectedValues) JSValueUnprotect(work.context, value);
    JSGlobalContextRelease(work.context);
    registry->frames.erase(found);
}

void ForgetFramesOf(guint64 page) {
    // Ids are gathered first because ForgetFrame erases from the map being walked.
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
    // The first reason stays; later ones are dropped.
    if (work != nullptr && work->untracked.empty()) work->untracked = reason;
}

}  // namespace kestrova::webprocess
