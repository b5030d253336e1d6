#pragma once

#include <gtkmm/window.h>

#include "platform/UserDialogs.h"

namespace kestrova {

// The real boxes and file dialogs. Each runs a nested main loop, so page completions go on
// being handled while it is open.
class GtkDialogs : public UserDialogs {
public:
    void SetMainWindow(Gtk::Window* window) { mainWindow_ = window; }

    void ShowErrorBox(std::string_view text) override;
    void ShowErrorReport(std::string_view text) override;
    std::optional<ChosenFile> ChooseFile(FileDialogSetup& setup) override;

private:
    Gtk::Window* mainWindow_ = nullptr;
};

// The "Application Error" box for a failure before the main window exists.
void ShowApplicationError(std::string_view text);

}  // namespace kestrova
