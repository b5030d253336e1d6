// Process start to main window mapped, for the program and for the floor of its stack (a
// minimal gtkmm window with one WebKitWebView), measured on the X server by MapNotify.
//
//   startup_bench PROGRAM FLOOR [runs=7]
// Prints "name value" lines for scripts/bench.

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Milliseconds from spawning the program to the mapping of its window titled "Kestrova".
double TimeToMapped(Display* display, const std::string& program) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    double elapsed = -1;
    while (elapsed < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify) continue;
        char* name = nullptr;
        if (XFetchName(display, event.xmap.window, &name) && name != nullptr) {
            if (std::strcmp(name, "Kestrova") == 0) {
                elapsed = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
            }
            XFree(name);
        }
    }
    kill(pid, SIGTERM);  // a session end: no list files are written
    waitpid(pid, nullptr, 0);
    return elapsed;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    std::vector<double> program, floor;
    TimeToMapped(display, argv[1]);  // warm the file cache for both
    TimeToMapped(display, argv[2]);
    for (int i = 0; i < runs; ++i) {
        program.push_back(TimeToMapped(display, argv[1]));
        floor.push_back(TimeToMapped(display, argv[2]));
    }
    std::printf("startup_ms %.1f\n", Median(program));
    std::printf("floor_startup_ms %.1f\n", Median(floor));
    std::printf("startup_ratio %.2f\n", Median(program) / Median(floor));
    XCloseDisplay(display);
    return 0;
}
