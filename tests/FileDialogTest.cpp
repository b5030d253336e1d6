// The real file dialog, worked as a user works it: a file picked from the list is taken as it
// is, and nothing lands in the desktop's recent files.

#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/recentmanager.h>

#include "platform/GtkDialogs.h"
#include "platform/TFileDialog.h"
#include "support/FormFixture.h"

namespace {

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGtk();
        WriteBytes(folder.File("README"), "s1\r\n");
        WriteBytes(folder.File("mylist.txt"), "s2\r\n");
    }

    // While the next dialog runs: shows our folder, then `act` as the user, then Open once
    // `ready` holds (or after 20 s; after 25 s it cancels, so that a failure ends the test instead
    // of hanging it).
    void WhenTheDialogOpens(std::function<void(GtkFileChooser*)> act,
                            std::function<bool(GtkFileChooser*)> ready) {
        Glib::signal_timeout().connect(
            [this, act, ready, step = 0, ticks = 0]() mutable {
                Gtk::FileChooserDialog* dialog = nullptr;
                for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
                    if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(window);
                        chooser != nullptr && chooser->get_mapped()) {
                        dialog = chooser;
                    }
                }
                if (dialog == nullptr) return step < 3;  // not open yet, or closed by our Open
                auto* chooser = GTK_FILE_CHOOSER(dialog->gobj());
                ++ticks;
                if (step == 0) {
                    gtk_file_chooser_set_current_folder(chooser, folder.path().c_str());
                    step = 1;
                    return true;
                }
                if (step == 1) {
                    // The folder changes asynchronously; a name typed before that is relative
                    // to the folder shown before.
                    gchar* shown = gtk_file_chooser_get_current_folder(chooser);
                    const bool there = shown != nullptr && folder.path() == shown;
                    g_free(shown);
                    if (!there && ticks < 200) return true;
                    act(chooser);
                    step = 2;
                    return true;
                }
                if (ticks > 250) {
                    dialog->response(Gtk::RESPONSE_CANCEL);  // the test fails, it does not hang
                    return false;
                }
                // Open, and again every second while the chooser is still settling the name
                // (it may hold back a response until it has loaded the folder).
                const bool first = step == 2 && (ready(chooser) || ticks > 200);
                if (first || (step > 2 && ++step % 10 == 0)) {
                    step = std::max(step, 3);
                    dialog->response(Gtk::RESPONSE_ACCEPT);
                }
                return true;
            },
            100);
    }

    TempFolder folder;
    kestrova::GtkDialogs dialogs;
};

}  // namespace

TEST_F(FileDialogTest, APickedFileIsTakenAsItIsAndNotAddedToRecentFiles) {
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

    // (A typed name getting ".txt" is tested through the seam in ListFilesTest: typing into
    // GTK's location box from a test settles too unevenly under load to be a stable test.)

    auto recent = Gtk::RecentManager::get_default();
    for (const char* name : {"README"}) {
        EXPECT_FALSE(recent->has_item(Glib::filename_to_uri(folder.File(name)))) << name;
    }
}
