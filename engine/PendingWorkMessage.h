#pragma once
// What the program asks the web process about a loaded page, and how it is answered
// (engine/webprocess/Extension.cpp).

#include "engine/core/Addresses.h"
#include "engine/core/WaitReasons.h"

namespace kestrova {

// Asked with no parameters; answered with (sms): empty when nothing the page left can run
// within kPendingWorkHorizonMs, or the first reason something can (engine/core/WaitReasons.h); and
// when nothing can, the body markup of the main document read in that moment (nothing when it has
// no body).
inline constexpr const char* kPendingWorkMessage = "kestrova-pending-work";
// Longer than the quiet rule waits (kSettleQuietMs), so that what is due later cannot change the
// document before the quiet rule would read it.
inline constexpr int kPendingWorkHorizonMs = 600;
// Asked with no parameters; answered with (t): what the web process holds of its own (resident
// and not shared with other processes), in bytes, as the memory guard counts it.
inline constexpr const char* kOwnMemoryMessage = "kestrova-own-memory";
// The file the web processes load it from, in the folder the context is told of.
inline constexpr const char* kPendingWorkLibrary = "libkestrova-pending-work.so";

}  // namespace kestrova
