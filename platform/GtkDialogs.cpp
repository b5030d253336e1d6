/*
 * Shows modal message boxes and the file chooser, and hands back what the user picked. The message
 * boxes share one helper and differ in owner and title. ChooseFile fills a chooser from the
 * caller's setup, runs it and, once a file is accepted, writes the filter in use back into that
 * setup.
 */
#include "platform/GtkDialogs.h"

#include <glib.h>
#include <glibmm/miscutils.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>

#include "platform/DisplayText.h"

namespace kestrova {
namespace {

void RunMessageBox(Gtk::Window* owner, const std::string& title, std::string_view text) {
    // The first false keeps the text from being read as markup, so a '<' in it shows as it is.
    Gtk::MessageDialog box(DisplayText(text), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    if (owner != nullptr) box.set_transient_for(*owner);
    box.set_title(title);
    box.set_position(Gtk::WIN_POS_CENTER);
    box.set_default_response(Gtk::RESPONSE_OK);
    box.run();
}

// The open dialog's location entry, where the user types a name; shown only once they type.
GtkWidget* FindLocationEntry(GtkWidget* widget) {
    // GTK keeps this type private, so it can only be told by its name.
    if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = FindLocationEntry(GTK_WIDGET(child->data));
    // Frees the list alone: the container still owns the children.
    g_list_free(children);
    return found;
}

bool NameWasTyped(Gtk::FileChooserDialog& dialog) {
    if (dialog.get_action() == Gtk::FILE_CHOOSER_ACTION_SAVE) return true;  // a name box only
    GtkWidget* entry = FindLocationEntry(GTK_WIDGET(dialog.gobj()));
    // An entry that is off screen or empty means the file was picked from the list.
    return entry != nullptr && gtk_widget_get_mapped(entry) &&
           *gtk_entry_get_text(GTK_ENTRY(entry)) != '\0';
}

}  // namespace

void GtkDialogs::ShowErrorBox(std::string_view text) { RunMessageBox(mainWindow_, "Error", text); }

void GtkDialogs::ShowErrorReport(std::string_view text) {
    RunMessageBox(mainWindow_, g_get_application_name(), text);
}

void ShowApplicationError(std::string_view text) {
    RunMessageBox(nullptr, "Application Error", text);
}

std::optional<ChosenFile> GtkDialogs::ChooseFile(FileDialogSetup& setup) {
    // The program keeps no state but its list files: no entry in the desktop's recent files.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    const bool saving = setup.kind == FileDialogSetup::Kind::Save;
    Gtk::FileChooserDialog dialog(saving ? "Save As" : "Open", saving
                                                                   ? Gtk::FILE_CHOOSER_ACTION_SAVE
                                                                   : Gtk::FILE_CHOOSER_ACTION_OPEN);
    if (mainWindow_ != nullptr) dialog.set_transient_for(*mainWindow_);
    dialog.set_modal(true);
    dialog.set_do_overwrite_confirmation(false);
    dialog.set_local_only(true);
    dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    dialog.add_button(saving ? "_Save" : "_Open", Gtk::RESPONSE_ACCEPT);
    dialog.set_default_response(Gtk::RESPONSE_ACCEPT);

    std::vector<Glib::RefPtr<Gtk::FileFilter>> filters;
    for (const auto& [name, pattern] : setup.filters) {
        auto filter = Gtk::FileFilter::create();
        filter->set_name(name);
        filter->add_pattern(pattern);
        dialog.add_filter(filter);
        filters.push_back(filter);
    }
    // Counts from 0: with two filters, 0 and 1 are taken, while -1 or 2 leaves the choice to the
    // dialog.
    if (setup.filterIndex >= 0 && setup.filterIndex < static_cast<int>(filters.size())) {
        dialog.set_filter(filters[setup.filterIndex]);
    }
    if (!setup.fileName.empty()) {
        if (saving) {
            dialog.set_filename(setup.fileName);
            // The name is set apart from the path so that a file that does not exist yet is still
            // offered: /tmp/a.txt puts a.txt in the name box.
            dialog.set_current_name(Glib::path_get_basename(setup.fileName));
        } else {
            dialog.set_filename(setup.fileName);
        }
    }

    if (dialog.run() != Gtk::RESPONSE_ACCEPT) return std::nullopt;
    const std::string chosen = dialog.get_filename();
    if (chosen.empty()) return std::nullopt;
    // Reached only with a file in hand: a cancelled dialog leaves the caller's index as it was.
    for (size_t i = 0; i < filters.size(); ++i) {
        if (filters[i] == dialog.get_filter()) setup.filterIndex = static_cast<int>(i);
    }
    // Asked while the dialog still exists: run() does not hide it, so the entry is still mapped if
    // the user typed in it.
    return ChosenFile(chosen, NameWasTyped(dialog));
}

}  // namespace kestrova
