#pragma once
// WebKit runs the threads that receive its processes' messages at real-time priority where it
// may (as root, or granted by RealtimeKit). Those threads wait for a busy allocator lock by
// yielding, which at real-time priority never lets the thread holding it run on their core:
// with a few web processes on two cores the program's main thread and the web processes stood
// still for most of a second at a time. Nothing here needs real time.

namespace kestrova {

// Keeps every such thread of this process at normal priority, now and later; call on the main
// thread once the engine is set up (a web context exists). Does nothing with a WebKit that has
// no such switch.
void KeepEngineThreadsOutOfRealTime();

}  // namespace kestrova
