/*
 * Turns the exception being handled into the text of an error report, on request or when one
 * escapes a signal handler.
 */
#include "platform/ErrorReport.h"

#include <glibmm/error.h>
#include <glibmm/exceptionhandler.h>

#include <exception>

#include "platform/core/MessageText.h"

namespace kestrova {

std::string CurrentExceptionMessage() {
    try {
        // Rethrown only to sort it by type; with no exception being handled, this would terminate
        // the program.
        throw;
    } catch (const Glib::Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void ReportCurrentException(UserDialogs& dialogs) {
    dialogs.ShowErrorReport(WithFullStop(CurrentExceptionMessage()));
}

StandardErrorReport::StandardErrorReport(UserDialogs& dialogs)
    : connection_(Glib::add_exception_handler([&dialogs] { ReportCurrentException(dialogs); })) {}

// The handler refers to the dialogs, so they must outlive this object.
StandardErrorReport::~StandardErrorReport() { connection_.disconnect(); }

}  // namespace kestrova
