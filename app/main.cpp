// Starts Kestrova: the application, then the main window and its create handler, then the event
// loop until the window has closed.

#include <cxxabi.h>
#include <glib-unix.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "app/Unit1.h"
#include "engine/EngineEnvironment.h"
#include "engine/WebKitEngine.h"
#include "lists/core/ProgramFolder.h"
#include "platform/BeforeAbruptEnd.h"
#include "platform/ErrorReport.h"
#include "platform/GtkDialogs.h"

namespace {

// "Exception <type> in module <module> at <address>." and the message, for a failure before the
// event loop runs. Call only inside a catch block.
std::string ApplicationErrorText() {
    std::string typeName = "Exception";
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
        typeName = status == 0 ? demangled.get() : type->name();
    }
    std::string message = kestrova::CurrentExceptionMessage();
    if (message.empty() || message.back() != '.') message += '.';
    return "Exception " + typeName + " in module kestrova at 00000000.\n" + message;
}

// A session's end (SIGTERM, SIGHUP) or Ctrl+C ends the program at once, as it always has,
// without the rest of a close: the lists the user changed are written, then what the engine
// left in the runtime folder goes. Taken in the main loop instead of by the signal's default
// action, so that no list is written while a handler is half way through changing it.
void EndOnSignals(const kestrova::EngineEnvironment& environment) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                kestrova::BeforeAbruptEnd::RunNow();
                static_cast<const kestrova::EngineEnvironment*>(data)->RemoveWhatTheEngineLeft();
                std::_Exit(EXIT_FAILURE);
            },
            const_cast<kestrova::EngineEnvironment*>(&environment));
    }
}

}  // namespace

int main() {
    const kestrova::EngineEnvironment environment;
    EndOnSignals(environment);
    // A file-size limit then fails the write with an error instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    auto app = Gtk::Application::create("org.kestrova.Kestrova", Gio::APPLICATION_NON_UNIQUE);
    Glib::set_application_name("Kestrova");
    kestrova::GtkDialogs dialogs;
    const kestrova::StandardErrorReport report(dialogs);

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(dialogs, std::make_unique<kestrova::WebKitEngine>(),
                                        kestrova::ProgramFolder());
    } catch (...) {
        kestrova::ShowApplicationError(ApplicationErrorText());
        return 1;
    }
    dialogs.SetMainWindow(form.get());
    try {
        form->FormCreate(form.get());
    } catch (...) {
        kestrova::ReportCurrentException(dialogs);
    }
    const int status = app->run(*form);
    // Torn down in this order: the boxes forget the window, then the window goes (its browser
    // component first, see ~TForm1), then the error report and the application.
    dialogs.SetMainWindow(nullptr);
    form.reset();
    return status;
}
