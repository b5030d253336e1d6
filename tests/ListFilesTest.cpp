// The automatic list files, and saving and loading through the Options menu.

#include <glib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/Errors.h"
#include "support/FormFixture.h"

namespace {

class ListFilesTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        MakeForm();
    }
};

}  // namespace

TEST_F(ListFilesTest, StartReadsBothFilesAndCloseWritesThemBack) {
    // CR LF, LF and a lone CR each end an entry, and the last "dup" counts without a line end,
    // which gives six entries. The empty entry and the duplicate are kept, and Close ends each
    // entry with CR LF, whatever ended it before.
    WriteBytes(folder.File("sites.txt"), "a.example\r\n\r\nb.example\nc.example\rdup\r\ndup");
    // The byte order mark stays part of the first entry and the padding stays in the second, so
    // this file comes back byte for byte.
    WriteBytes(folder.File("search.txt"), "\xef\xbb\xbfterm\r\n  padded \r\n");
    form->FormCreate(form.get());
    EXPECT_EQ(form->ListBox1.Items(),
              (std::vector<std::string>{"a.example", "", "b.example", "c.example", "dup", "dup"}));
    EXPECT_EQ(form->ListBox2.Items(), (std::vector<std::string>{"\xef\xbb\xbfterm", "  padded "}));
    form->Close();
    EXPECT_EQ(ReadBytes(folder.File("sites.txt")),
              "a.example\r\n\r\nb.example\r\nc.example\r\ndup\r\ndup\r\n");
    EXPECT_EQ(ReadBytes(folder.File("search.txt")), "\xef\xbb\xbfterm\r\n  padded \r\n");
}

TEST_F(ListFilesTest, AFolderNamedSitesTxtIsNoFileAtStartAndACreateErrorAtClose) {
    std::filesystem::create_directory(folder.File("sites.txt"));
    WriteBytes(folder.File("search.txt"), "kept\r\n");
    form->FormCreate(form.get());
    EXPECT_EQ(form->ListBox1.Count(), 0);
    EXPECT_EQ(form->ListBox2.Items(), (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(dialogs.errorReports.empty());
    form->ListBox2.Add("new");
    // The window is shown first so that its being visible after Close means that the close was
    // refused.
    form->show();
    form->Close();
    EXPECT_TRUE(form->get_visible());
    EXPECT_EQ(dialogs.errorReports,
              (std::vector<std::string>{"Cannot create file \"" + folder.File("sites.txt") +
                                        "\". Is a directory."}));
    // sites.txt is written before search.txt, and its failure ends the saving, so "new" never
    // reaches the disk.
    EXPECT_EQ(ReadBytes(folder.File("search.txt")), "kept\r\n") << "not written after the failure";
}

TEST_F(ListFilesTest, AFileUnreadAtStartIsNeverReplacedByAListThatNeverHeldIt) {
    struct Case {
        const char* unread;
        const char* other;
        // Pointers to members let one body test both files, with the roles of the two lists
        // swapped.
        TListBox TForm1::*unreadList;
        TListBox TForm1::*otherList;
    };
    const Case cases[] = {
        {"sites.txt", "search.txt", &TForm1::ListBox1, &TForm1::ListBox2},
        {"search.txt", "sites.txt", &TForm1::ListBox2, &TForm1::ListBox1},
    };
    for (const Case& c : cases) {
        for (const bool filledByUser : {false, true}) {
            SCOPED_TRACE(std::string(c.unread) + (filledByUser ? ", filled" : ", untouched"));
            // A new form for each round, so that neither list contents nor the memory of a failed
            // read carries over from the round before.
            MakeForm();
            // mkfifo fails on a path that exists, and an earlier round may have left a regular
            // file here. Removing a path that is absent is no error.
            std::filesystem::remove(folder.File(c.unread));
            ASSERT_EQ(::mkfifo(folder.File(c.unread).c_str(), 0600), 0);
            WriteBytes(folder.File(c.other), "alpha\r\nbeta\r\n");
            try {
                form->FormCreate(form.get());
                ADD_FAILURE() << "no error";
            } catch (const kestrova::EFOpenError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Cannot open file \"" + folder.File(c.unread) + "\". Not a regular file");
            }
            // The failure of one file does not keep the other from being read, even when the
            // unreadable one is sites.txt, which comes first.
            EXPECT_EQ(((*form).*c.otherList).Items(), (std::vector<std::string>{"alpha", "beta"}));
            if (filledByUser) ((*form).*c.unreadList).Add("typed");

            // The user mends the file's place before closing.
            std::filesystem::remove(folder.File(c.unread));
            // With the path free again, only the form's own rule decides what is written: a list
            // that was not read and is still empty leaves no file, while one that the user has
            // filled is saved. The list that was read is written in both rounds.
            form->Close();
            EXPECT_TRUE(dialogs.errorReports.empty());
            EXPECT_EQ(std::filesystem::exists(folder.File(c.unread)), filledByUser);
            if (filledByUser) {
                EXPECT_EQ(ReadBytes(folder.File(c.unread)), "typed\r\n");
            }
            EXPECT_EQ(ReadBytes(folder.File(c.other)), "alpha\r\nbeta\r\n");
        }
    }
}

// FormCreate can throw only one error, so the one for sites.txt goes to a dialog and the one for
// search.txt leaves as the exception. The dialog adds a full stop to the message; what() has none.
TEST_F(ListFilesTest, BothFilesUnreadableAtStartAreBothReported) {
    ASSERT_EQ(::mkfifo(folder.File("sites.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder.File("search.txt").c_str(), 0600), 0);
    try {
        form->FormCreate(form.get());
        ADD_FAILURE() << "no error";
    } catch (const kestrova::EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + folder.File("search.txt") + "\". Not a regular file");
    }
    EXPECT_EQ(dialogs.errorReports,
              std::vector<std::string>{"Cannot open file \"" + folder.File("sites.txt") +
                                       "\". Not a regular file."});
    // Neither list was read or filled, so Close has nothing to write and both FIFOs stay in place.
    form->Close();
    EXPECT_FALSE(form->get_visible());
    EXPECT_TRUE(std::filesystem::is_fifo(folder.File("sites.txt")));
    EXPECT_TRUE(std::filesystem::is_fifo(folder.File("search.txt")));
}

TEST_F(ListFilesTest, SaveWritesTheChosenFileAndCancelChangesNothing) {
    form->ListBox1.Assign({"one", "two"});
    form->ListBox2.Assign({"term"});
    // The three answers serve the three clicks below in turn; nullopt is a cancelled dialog.
    dialogs.fileAnswers = {std::nullopt, folder.File("mysites"), folder.File("terms.txt")};
    form->SaveListofSites1.Click();  // cancelled
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    form->SaveListofSites1.Click();
    EXPECT_EQ(ReadBytes(folder.File("mysites.txt")), "one\r\ntwo\r\n") << "\".txt\" added";
    form->SaveSearchTerms1.Click();
    EXPECT_EQ(ReadBytes(folder.File("terms.txt")), "term\r\n");
    // The save dialog opens with the path last confirmed in it, whichever command used it.
    EXPECT_EQ(dialogs.offeredNames, (std::vector<std::string>{"", "", folder.File("mysites.txt")}));
}

TEST_F(ListFilesTest, LoadReplacesTheListAndAFileThatCannotBeReadKeepsIt) {
    WriteBytes(folder.File("list.txt"), "x\r\ny\r\n");
    form->ListBox1.Assign({"old"});
    form->Edit3.SetText("echo stays");
    // A name that fails, a cancelled dialog, and a name without its extension that is read as
    // list.txt.
    dialogs.fileAnswers = {folder.File("missing.txt"), std::nullopt, folder.File("list")};
    form->LoadListofSites1.Click();
    EXPECT_EQ(dialogs.errorReports,
              (std::vector<std::string>{"Cannot open file \"" + folder.File("missing.txt") +
                                        "\". No such file or directory."}));
    EXPECT_EQ(form->ListBox1.Items(), (std::vector<std::string>{"old"}));
    form->LoadListofSites1.Click();  // cancelled
    EXPECT_EQ(form->ListBox1.Items(), (std::vector<std::string>{"old"}));
    form->LoadListofSites1.Click();
    EXPECT_EQ(form->ListBox1.Items(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(form->Edit3.Text(), "echo stays");
    EXPECT_EQ(form->ListBox2.Count(), 0);
    // A confirmed name is remembered even though its load failed, and the cancelled dialog in
    // between does not clear it.
    EXPECT_EQ(dialogs.offeredNames.back(), folder.File("missing.txt"));
}

TEST_F(ListFilesTest, AFullDiskAtCloseKeepsTheOldFileAndTheWindowOpen) {
    WriteBytes(folder.File("sites.txt"), "old\r\n");
    form->FormCreate(form.get());
    for (int i = 0; i < 200; ++i) form->ListBox1.Add("entry number " + std::to_string(i));
    form->show();
    {
        // The inner block ends the full disk right after Close, so the checks below run without
        // it.
        const FullDisk full(100);
        form->Close();
    }
    EXPECT_EQ(dialogs.errorReports, (std::vector<std::string>{"Stream write error."}));
    EXPECT_TRUE(form->get_visible());
    // The old bytes are whole, so a failed write neither empties sites.txt nor leaves part of the
    // new list in it.
    EXPECT_EQ(ReadBytes(folder.File("sites.txt")), "old\r\n");
}

TEST_F(ListFilesTest, AFullDiskKeepsTheOldFileForEveryKindOfSave) {
    form->ListBox1.Assign(std::vector<std::string>(100, "a site entry long enough"));
    form->ListBox2.Assign(std::vector<std::string>(100, "a search term long enough"));
    // The export writes the result rows, so it needs enough of them to run out of space as well.
    for (int i = 0; i < 100; ++i) form->ListView1.Add({"site", {"term", "Found"}});
    const std::pair<const char*, TMenuItem TForm1::*> menuSaves[] = {
        {"sites", &TForm1::SaveListofSites1}, {"terms", &TForm1::SaveSearchTerms1}};
    // The disk is full only while the given save runs; preparing the answer and reading the file
    // back happen outside it.
    const auto withFullDisk = [](const std::function<void()>& write) {
        const FullDisk full(100);
        write();
    };
    WriteBytes(folder.File("target.txt"), "old\r\n");
    for (const auto& [name, item] : menuSaves) {
        dialogs.fileAnswers = {folder.File("target.txt")};
        withFullDisk([&] { ((*form).*item).Click(); });
        EXPECT_EQ(ReadBytes(folder.File("target.txt")), "old\r\n") << name;
    }
    dialogs.fileAnswers = {folder.File("target.txt")};
    // The export asks for its file through the same dialog as the menu commands, so it takes its
    // path from fileAnswers too.
    withFullDisk([&] { form->SpeedButton9.Click(); });
    EXPECT_EQ(ReadBytes(folder.File("target.txt")), "old\r\n") << "export";
    // One report for each of the three saves: a failure does not stop the next command from
    // working.
    EXPECT_EQ(dialogs.errorReports, std::vector<std::string>(3, "Stream write error."));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST_F(ListFilesTest, AListFileThatIsNoRegularFileIsAnOpenErrorAtStartAndInLoad) {
    // A plain blocking open of a FIFO waits until a writer opens it, so code that opened this one
    // that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(folder.File("sites.txt").c_str(), 0600), 0);  // no writer ever comes
    const std::string error =
        "Cannot open file \"" + folder.File("sites.txt") + "\". Not a regular file";
    try {
        form->FormCreate(form.get());
        ADD_FAILURE() << "read";
    } catch (const kestrova::EFOpenError& failure) {
        EXPECT_EQ(failure.what(), error);
    }

    SetLists({"kept"}, {});
    // With false the name counts as picked and is used as it stands; with true it counts as typed
    // and gets ".txt".
    dialogs.fileAnswers = {kestrova::ChosenFile(folder.File("sites.txt"), false)};
    form->LoadListofSites1.Click();  // picked through "All Files"
    EXPECT_EQ(dialogs.errorReports, std::vector<std::string>{error + "."});
    EXPECT_EQ(form->ListBox1.Items(), std::vector<std::string>{"kept"});
}

TEST_F(ListFilesTest, APickedFileIsLoadedAsItIsAndATypedNameGetsTxt) {
    WriteBytes(folder.File("README"), "picked\r\n");
    // There is no file called plain "mylist", so the second load succeeds only if the extension is
    // added.
    WriteBytes(folder.File("mylist.txt"), "typed\r\n");
    dialogs.fileAnswers = {kestrova::ChosenFile(folder.File("README"), false)};
    form->LoadListofSites1.Click();
    EXPECT_EQ(form->ListBox1.Items(), std::vector<std::string>{"picked"});
    dialogs.fileAnswers = {kestrova::ChosenFile(folder.File("mylist"), true)};
    form->LoadListofSites1.Click();
    EXPECT_EQ(form->ListBox1.Items(), std::vector<std::string>{"typed"});
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(ListFilesTest, AFiftyMegabyteLineStaysWholeWhileItsRowDrawsAFewThousandCharacters) {
    // 52,428,799 one-byte characters and a two-byte one make 52,428,801 bytes. A cut at exactly 50
    // MiB would split the last character and show up in the comparisons below.
    const std::string line = std::string(50 * 1024 * 1024 - 1, 'x') + "\xc3\xa9";
    WriteBytes(folder.File("sites.txt"), line + "\r\nshort\r\n");
    form->FormCreate(form.get());
    ASSERT_EQ(form->ListBox1.Count(), 2);
    EXPECT_EQ(form->ListBox1.Item(0).size(), line.size());

    // Reads the text from the view's model, which is what the row draws, rather than from the
    // list's own entry.
    const auto shown = [](Gtk::TreeView& view, int row) {
        Gtk::TreeModel::iterator iter = view.get_model()->children()[row];
        Glib::ustring text;
        iter->get_value(0, text);
        return text;
    };
    const Glib::ustring drawn = shown(form->ListBox1.View(), 0);
    // Glib::ustring counts characters, not bytes, so the ellipsis adds one: 4096 + 1.
    EXPECT_EQ(drawn.size(), 4097u);  // the cut, and an ellipsis after it
    EXPECT_EQ(drawn.substr(0, 4096), Glib::ustring(4096, 'x'));
    EXPECT_EQ(shown(form->ListBox1.View(), 1), "short");

    // Replaces both entries, so "short" is gone from the file written at the end. The same long
    // line then becomes the site of a result row, which must draw the cut text and still keep the
    // whole caption.
    SetLists({line}, {"x"});
    form->SpeedButton10.Click();
    engine->Complete("x");
    EXPECT_EQ(shown(form->ListView1.View(), 0).size(), 4097u);
    EXPECT_EQ(form->ListView1.Item(0).Caption(), line);

    form->Close();
    EXPECT_EQ(ReadBytes(folder.File("sites.txt")), line + "\r\n");
}

// The engine ends the program with a fatal error when its sandbox stops working during a
// session; the edits made so far are in the list files all the same.
TEST_F(ListFilesTest, AFatalErrorOfTheEngineLeavesTheListsWritten) {
    form->FormCreate(form.get());
    form->Edit5.SetText("kept.example");
    form->SpeedButton2.Click();
    ASSERT_EQ(form->ListBox1.Items(), std::vector<std::string>{"kept.example"});
    // The error is raised in a copy of this process, which it ends.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The "fast" style forks without starting the test again, so the child holds the form and the
    // entry made above. The parent never closes its form, so the bytes read below were written by
    // the child as it died.
    EXPECT_DEATH(g_error("Failed to fully launch dbus-proxy: Child process exited with code 1"),
                 "Failed to fully launch dbus-proxy");
    EXPECT_EQ(ReadBytes(folder.File("sites.txt")), "kept.example\r\n");
    EXPECT_EQ(ReadBytes(folder.File("search.txt")), "");
}

// Run as root, the program works in a mount namespace of its own (to keep web processes from
// root's powers): a file system mounted elsewhere after it started still reaches its dialogs.
TEST_F(ListFilesTest, AFileSystemMountedAfterTheStartIsLoadedFrom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it mounts a file system while the program runs";
    const std::string mountPoint = folder.File("mounted");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    // Mounted from the namespace the test was started in, as another program would.
    const std::string outside = "--mount=/proc/" + std::to_string(::getppid()) + "/ns/mnt";
    const auto inOutside = [&](std::vector<std::string> command) {
        // The command is taken by value, so it can be extended here. argv points into its strings
        // and holds only while they are neither moved nor changed, hence the insertion first.
        // g_spawn_sync needs the closing null pointer.
        command.insert(command.begin(), {"nsenter", outside, "--"});
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        gint status = -1;
        // A true result from g_spawn_sync means only that the command was started; the second call
        // checks that it exited with success, and status is set only once the first has succeeded.
        return g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                            nullptr, nullptr, &status, nullptr) &&
               g_spawn_check_wait_status(status, nullptr);
    };
    ASSERT_TRUE(inOutside({"mount", "-t", "tmpfs", "kestrova-test", mountPoint}));
    struct stat parent {
    }, mounted{};
    ::stat(folder.path().c_str(), &parent);
    ::stat(mountPoint.c_str(), &mounted);
    // A different device number shows that the mount is visible to this process. Without it the
    // file below would land in the ordinary folder and the load would succeed without proving
    // anything. The test goes on after a failure here so that the unmount is still reached.
    EXPECT_NE(mounted.st_dev, parent.st_dev) << "the mount did not arrive";
    WriteBytes(mountPoint + "/list.txt", "from the new disk\r\n");
    dialogs.fileAnswers = {kestrova::ChosenFile(mountPoint + "/list.txt", false)};
    form->LoadListofSites1.Click();
    // An unmount fails while a file on the file system is open, so this also shows that the load
    // closed its file. The entries are in memory by now and can be checked afterwards.
    EXPECT_TRUE(inOutside({"umount", mountPoint}));
    EXPECT_EQ(form->ListBox1.Items(), std::vector<std::string>{"from the new disk"});
    EXPECT_TRUE(dialogs.errorReports.empty());
}
