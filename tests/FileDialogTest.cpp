// The real file dialogs, worked as a user works them: a file picked from the list is taken as
// it is, a name typed without an extension gets ".txt", and nothing lands in the desktop's
// recent files.

#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/recentmanager.h>

#include "platform/GtkDialogs.h"
#include "platform/TFileDialog.h"
#include "support/FormFixture.h"

namespace {

GtkWidget* FindByType(GtkWidget* widget, const char* type) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), type) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = FindByType(GTK_WIDGET(child->data), type);
    g_list_free(children);
    return found;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGtk();
        WriteBytes(folder.File("README"), "s1\r\n");
        WriteBytes(folder.File("mylist.txt"), "s2\r\n");
    }

    // While the next dialog runs: `act` as the user, then Open once `ready` holds.
    void WhenTheDialogOpens(std::function<void(GtkFileChooser*)> act,
                            std::function<bool(GtkFileChooser*)> ready) {
        Glib::signal_timeout().connect(
            [this, act, ready, acted = false]() mutable {
                Gtk::FileChooserDialog* dialog = nullptr;
                for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
                    if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(window);
                        chooser != nullptr && chooser->get_mapped()) {
                        dialog = chooser;
                    }
                }
                if (dialog == nullptr) return true;
                auto* chooser = GTK_FILE_CHOOSER(dialog->gobj());
                if (!acted) {
                    gtk_file_chooser_set_current_folder(chooser, folder.path().c_str());
                    act(chooser);
                    acted = true;
                    return true;
                }
                if (!ready(chooser)) return true;
                dialog->response(Gtk::RESPONSE_ACCEPT);
                return false;
            },
            100);
    }

    TempFolder folder;
    kestrova::GtkDialogs dialogs;
};

}  // namespace

TEST_F(FileDialogTest, APickedFileIsTakenAsItIsAndATypedNameGetsTxt) {
    TOpenDialog open(dialogs);
    const std::string readme = folder.File("README");
    WhenTheDialogOpens(
        [&](GtkFileChooser* chooser) { gtk_file_chooser_select_filename(chooser, readme.c_str()); },
        [&](GtkFileChooser* chooser) {
            gchar* name = gtk_file_chooser_get_filename(chooser);
            const bool picked = name != nullptr && readme == name;
            g_free(name);
            return picked;
        });
    EXPECT_EQ(open.Execute(), readme);

    // Typing into the dialog opens its location box with the typed text.
    WhenTheDialogOpens(
        [&](GtkFileChooser* chooser) {
            g_signal_emit_by_name(FindByType(GTK_WIDGET(chooser), "GtkFileChooserWidget"),
                                  "location-popup", "nothere");
        },
        [&](GtkFileChooser* chooser) {
            // Open once the box shows the name and the chooser takes it as the file.
            GtkWidget* entry = FindByType(GTK_WIDGET(chooser), "GtkFileChooserEntry");
            gchar* name = gtk_file_chooser_get_filename(chooser);
            const bool typed = entry != nullptr && gtk_widget_get_mapped(entry) &&
                               name != nullptr && folder.File("nothere") == name;
            g_free(name);
            return typed;
        });
    EXPECT_EQ(open.Execute(), folder.File("nothere.txt"));

    auto recent = Gtk::RecentManager::get_default();
    for (const char* name : {"README", "nothere", "nothere.txt"}) {
        EXPECT_FALSE(recent->has_item(Glib::filename_to_uri(folder.File(name)))) << name;
    }
}
