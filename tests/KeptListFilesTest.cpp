// The list files beside the program keep what their lists cannot show, and what another
// program wrote to them, whatever the user does before the close.

#include <sys/stat.h>

#include <filesystem>

#include "support/FormFixture.h"

namespace {

class KeptListFilesTest : public FormTest {
protected:
    void Start() {
        MakeForm();
        form->FormCreate(form.get());
    }
    void AddSite(const std::string& site) {
        form->Edit5.SetText(site);
        form->SpeedButton2.Click();
    }
};

// Five sites as a text editor saves them in UTF-16 (little-endian, with a byte-order mark).
std::string Utf16Sites() {
    std::string bytes = "\xff\xfe";
    for (const char* site : {"a.example", "b.example", "c.example", "d.example", "e.example"}) {
        for (const char c : std::string(site) + "\r\n") {
            bytes += c;
            bytes += '\0';
        }
    }
    return bytes;
}

std::string EveryByte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    return bytes;
}

}  // namespace

TEST_F(KeptListFilesTest, AFileItsListCannotShowIsToldOfAndKeptWholeOnceTheListChanges) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> shown;
        std::string cut;  // what the start says of it
    };
    const Case cases[] = {
        {"UTF-16",
         Utf16Sites(),
         {"\xff\xfe"
          "a"},
         " is UTF-16 text, which a list holds as single bytes: the list ends at its first NUL "
         "byte, at byte 4 of 112, and the 109 bytes from there on are not shown"},
        {"every byte",
         EveryByte(),
         {},
         " holds a NUL byte: the list ends there, at byte 1 of 256, and the 256 bytes from "
         "there on are not shown"},
    };
    const std::string sites = folder.File("sites.txt");
    const std::string kept = folder.File("sites.original.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(sites, c.bytes);
        const std::string told = "The file \"" + sites + "\"" + c.cut +
                                 ". The file is kept as it is while its list is unchanged; a "
                                 "changed list is written to it once the whole file is kept as \"" +
                                 kept + "\"";

        // Closed without a change: the file stays as it is.
        Start();
        EXPECT_EQ(dialogs.errorBoxes, std::vector<std::string>{told});
        EXPECT_EQ(form->ListBox1.Items(), c.shown);
        form->Close();
        EXPECT_TRUE(SameBytes(ReadBytes(sites), c.bytes));
        EXPECT_FALSE(std::filesystem::exists(kept));

        // Changed, then closed: the whole file is kept, and the list is written in its place.
        dialogs.errorBoxes.clear();
        Start();
        AddSite("new.example");
        form->Close();
        EXPECT_FALSE(form->get_visible());
        EXPECT_TRUE(SameBytes(ReadBytes(kept), c.bytes));
        std::string written;
        for (const auto& entry : c.shown) written += entry + "\r\n";
        EXPECT_TRUE(SameBytes(ReadBytes(sites), written + "new.example\r\n"));
        EXPECT_EQ(dialogs.errorBoxes,
                  (std::vector<std::string>{
                      told, "The file \"" + sites +
                                "\" held more than its list could show: the whole file is kept "
                                "as \"" +
                                kept + "\", and the list is written in its place"}));

        // The next start reads the list as it was left, without a word.
        dialogs.errorBoxes.clear();
        Start();
        EXPECT_TRUE(dialogs.errorBoxes.empty());
        EXPECT_EQ(form->ListBox1.Count(), static_cast<int>(c.shown.size()) + 1);
        form.reset();
        std::filesystem::remove(kept);
    }
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(KeptListFilesTest, AKeptFileNeverReplacesAnEarlierOne) {
    const std::string sites = folder.File("sites.txt");
    WriteBytes(folder.File("sites.original.txt"), "kept before\r\n");
    for (const char* round : {"first", "second"}) {
        WriteBytes(sites, std::string("cut\0", 4) + round);
        ::chmod(sites.c_str(), 0600);
        Start();
        AddSite(round);
        form->Close();
    }
    EXPECT_EQ(ReadBytes(folder.File("sites.original.txt")), "kept before\r\n");
    EXPECT_EQ(ReadBytes(folder.File("sites.original-2.txt")), std::string("cut\0first", 9));
    EXPECT_EQ(ReadBytes(folder.File("sites.original-3.txt")), std::string("cut\0second", 10));
    EXPECT_EQ(ReadBytes(sites), "cut\r\nsecond\r\n");
    // A copy no more readable than the file it keeps.
    EXPECT_EQ(std::filesystem::status(folder.File("sites.original-3.txt")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(KeptListFilesTest, AFileLoadedThatTheListCannotShowIsToldOf) {
    const std::string file = folder.File("utf16.txt");
    WriteBytes(file, Utf16Sites());
    MakeForm();
    dialogs.fileAnswers = {file};
    form->LoadListofSites1.Click();
    EXPECT_EQ(form->ListBox1.Items(), std::vector<std::string>{"\xff\xfe"
                                                               "a"});
    EXPECT_EQ(dialogs.errorBoxes,
              std::vector<std::string>{
                  "The file \"" + file +
                  "\" is UTF-16 text, which a list holds as single bytes: the list ends at its "
                  "first NUL byte, at byte 4 of 112, and the 109 bytes from there on are not "
                  "shown"});
    form->Close();
    EXPECT_TRUE(SameBytes(ReadBytes(file), Utf16Sites()));
}

// Three programs on one folder, each with a window of its own: what one closed with is not
// dropped by the next one's close.
TEST_F(KeptListFilesTest, ProgramsOnOneFolderKeepEachOthersChanges) {
    WriteBytes(folder.File("sites.txt"), "shared.example\r\nold.example\r\n");
    WriteBytes(folder.File("search.txt"), "term\r\n");
    std::unique_ptr<TForm1> windows[3];
    for (auto& window : windows) {
        Start();
        window = std::move(form);
    }
    const auto closeAs = [&](int n) {
        form = std::move(windows[n]);
        form->show();
        form->Close();
        EXPECT_FALSE(form->get_visible()) << "program " << n;
    };
    // The first adds a site; the second adds another and deletes one; the third changes nothing.
    windows[0]->Edit5.SetText("first.example");
    windows[0]->SpeedButton2.Click();
    windows[1]->Edit5.SetText("second.example");
    windows[1]->SpeedButton2.Click();
    windows[1]->ListBox1.Delete(1);
    closeAs(0);
    EXPECT_TRUE(dialogs.errorBoxes.empty());
    closeAs(1);
    EXPECT_EQ(dialogs.errorBoxes,
              std::vector<std::string>{"The file \"" + folder.File("sites.txt") +
                                       "\" was changed by another program after this list was "
                                       "read from it: it now holds that program's changes and "
                                       "yours"});
    EXPECT_EQ(form->ListBox1.Items(),
              (std::vector<std::string>{"shared.example", "first.example", "second.example"}))
        << "the window shows what the file holds";
    closeAs(2);
    EXPECT_EQ(dialogs.errorBoxes.size(), 1u) << "the third had nothing of its own to keep";
    EXPECT_EQ(ReadBytes(folder.File("sites.txt")),
              "shared.example\r\nfirst.example\r\nsecond.example\r\n");
    EXPECT_EQ(ReadBytes(folder.File("search.txt")), "term\r\n");
}

// On Wayland, GTK ends the program with _exit once the compositor is gone (as at the end of the
// session), after saying why: the list the user changed is written first.
TEST_F(KeptListFilesTest, TheWaylandCompositorGoneLeavesTheChangedListWritten) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const char* message : {"Error reading events from display: Broken pipe",
                                "Lost connection to Wayland compositor.",
                                "Error 32 (Broken pipe) dispatching to Wayland display."}) {
        SCOPED_TRACE(message);
        std::filesystem::remove(folder.File("sites.txt"));
        Start();
        AddSite("kept.example");
        EXPECT_EXIT(
            {
                g_log("Gdk", G_LOG_LEVEL_MESSAGE, "%s", message);
                _exit(1);
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(ReadBytes(folder.File("sites.txt")), "kept.example\r\n");
    }
}
