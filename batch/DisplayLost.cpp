#include "batch/DisplayLost.h"

#include <X11/Xlib.h>

namespace kestrova::batch {
namespace {

void (*displayLost)() = nullptr;

int OnIOError(Display*) {
    displayLost();
    return 0;  // not reached: the action ends the program
}

}  // namespace

void WhenTheDisplayGoes(void (*action)()) {
    displayLost = action;
    XSetIOErrorHandler(OnIOError);
}

}  // namespace kestrova::batch
