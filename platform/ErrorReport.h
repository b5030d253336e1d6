#pragma once

#include <glibmm/exceptionhandler.h>
#include <sigc++/connection.h>

#include <string>

#include "platform/UserDialogs.h"

namespace kestrova {

// The message of the exception being handled; call only inside a catch block.
std::string CurrentExceptionMessage();

// Shows the exception being handled in the standard error report; call only inside a catch block.
void ReportCurrentException(UserDialogs& dialogs);

// While it lives, every exception that escapes a signal handler ends in the standard error
// report, and the program goes on.
class StandardErrorReport {
public:
    explicit StandardErrorReport(UserDialogs& dialogs);
    StandardErrorReport(const StandardErrorReport&) = delete;
    StandardErrorReport& operator=(const StandardErrorReport&) = delete;
    ~StandardErrorReport();

private:
    sigc::connection connection_;
};

// Runs a callback from C code (a WebKit or GTK signal, a vfunc, an async reply), routing an
// escaping exception to the standard error report like any other handler's: no exception may
// unwind through a C frame.
template <typename Callback>
void GuardCallback(Callback&& callback) noexcept {
    try {
        callback();
    } catch (...) {
        Glib::exception_handlers_invoke();
    }
}

// The same for a callback that answers C code: `fallback` is the answer when it fails.
template <typename Result, typename Callback>
Result GuardCallback(Result fallback, Callback&& callback) noexcept {
    try {
        return callback();
    } catch (...) {
        Glib::exception_handlers_invoke();
        return fallback;
    }
}

}  // namespace kestrova
