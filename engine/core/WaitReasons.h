#pragma once
// Why a scripted page may still change before the quiet rule reads it: the texts its web process
// answers with (engine/webprocess/) and those the program adds of its own, one list for both
// processes. The reads' tally counts pages by these texts.

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrova::wait {

// Added by the program.
inline constexpr std::string_view kNotKnown = "its scripts' work is not known";
inline constexpr std::string_view kRefreshHeader = "a Refresh header";
inline constexpr std::string_view kRequestInFlight = "a request in flight";

// Work of the page's scripts that the web process follows to its end.
inline constexpr std::string_view kTimer = "a timer";
inline constexpr std::string_view kAnimationFrame = "an animation frame";
inline constexpr std::string_view kIdleCallback = "an idle callback";
inline constexpr std::string_view kRequestFromScript = "a request from script";
// What a frame's document has left itself.
inline constexpr std::string_view kFrameLoading = "a frame still loading";
inline constexpr std::string_view kFontLoading = "a font loading";
inline constexpr std::string_view kImageLoading = "an image loading";
inline constexpr std::string_view kRefresh = "a refresh";
inline constexpr std::string_view kAnimation = "an animation";

// What the web process does not follow: the page waits for the quiet rule.
inline constexpr std::string_view kTimerGivenCode = "a timer given code as text";
inline constexpr std::string_view kTimerClearedByObject = "a timer cleared by an object";
inline constexpr std::string_view kMessagePosted = "a message posted";
inline constexpr std::string_view kObserver = "an observer";
inline constexpr std::string_view kWorker = "a worker";
inline constexpr std::string_view kMessagePort = "a message port";
inline constexpr std::string_view kBroadcastChannel = "a broadcast channel";
inline constexpr std::string_view kWebSocket = "a web socket";
inline constexpr std::string_view kEventSource = "an event source";
inline constexpr std::string_view kFileReader = "a file reader";
inline constexpr std::string_view kDatabaseRequest = "a database request";
inline constexpr std::string_view kPeerConnection = "a peer connection";
inline constexpr std::string_view kMedia = "media";
inline constexpr std::string_view kNotification = "a notification";
inline constexpr std::string_view kServiceWorker = "a service worker";
inline constexpr std::string_view kMediaQuery = "a media query";
inline constexpr std::string_view kViewport = "the viewport";

}  // namespace kestrova::wait

namespace kestrova {

// Whether what the web process answered is work that runs out by itself (a timer, an animation
// frame, a request, a frame or image loading), so that the page is asked again after it: once
// it has run, the document may be known to keep still. Whatever acts at times of its own (a
// worker, a socket, messages, a refresh, an animation's events) is left to the quiet rule.
inline bool PendingWorkEnds(std::string_view why) {
    static constexpr std::array kEnds = {wait::kTimer,           wait::kAnimationFrame,
                                         wait::kIdleCallback,    wait::kRequestFromScript,
                                         wait::kRequestInFlight, wait::kFrameLoading,
                                         wait::kFontLoading,     wait::kImageLoading};
    return std::find(kEnds.begin(), kEnds.end(), why) != kEnds.end();
}

}  // namespace kestrova
