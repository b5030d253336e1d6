// The automatic list files beside the program, and saving and loading a list through the
// Options menu.

#include <sys/stat.h>

#include <exception>
#include <vector>

#include "app/Unit1.h"
#include "lists/core/LineFile.h"
#include "platform/ErrorReport.h"

namespace {

bool IsExistingFile(const std::string& fileName) {
    struct stat info {};
    return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

void TForm1::FormCreate(TObject*) {
    // Each file is read even when the other cannot be, and each failure is reported; the list
    // of a file that could not be read never replaces that file unless the user fills it.
    std::vector<std::exception_ptr> failures;
    const auto read = [&](const std::string& fileName, TListBox& list, UnreadFile& unread) {
        if (!IsExistingFile(fileName)) return;
        try {
            list.Assign(kestrova::ReadLineFile(fileName));
        } catch (...) {
            unread = list.Changes();
            failures.push_back(std::current_exception());
        }
    };
    read(programFolder_ + "/sites.txt", ListBox1, sitesUnread_);
    read(programFolder_ + "/search.txt", ListBox2, termsUnread_);
    for (size_t i = 0; i + 1 < failures.size(); ++i) {
        try {
            std::rethrow_exception(failures[i]);
        } catch (...) {
            kestrova::ReportCurrentException(dialogs_);
        }
    }
    if (!failures.empty()) std::rethrow_exception(failures.back());
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    const auto write = [](const std::string& fileName, const TListBox& list,
                          const UnreadFile& unread) {
        if (unread && *unread == list.Changes()) return;  // it never held the file's content
        kestrova::WriteLineFile(fileName, list.Items());
    };
    write(programFolder_ + "/sites.txt", ListBox1, sitesUnread_);
    write(programFolder_ + "/search.txt", ListBox2, termsUnread_);
}

void TForm1::SaveList(const TListBox& list) {
    const auto fileName = SaveDialog1.Execute();
    if (!fileName) return;
    kestrova::WriteLineFile(*fileName, list.Items());
}

void TForm1::LoadList(TListBox& list) {
    const auto fileName = OpenDialog1.Execute();
    if (!fileName) return;
    // Read before replacing: a file that cannot be read leaves the list as it was.
    list.Assign(kestrova::ReadLineFile(*fileName));
}

void TForm1::SaveListofSites1Click(TObject*) { SaveList(ListBox1); }

void TForm1::LoadListofSites1Click(TObject*) { LoadList(ListBox1); }

void TForm1::SaveSearchTerms1Click(TObject*) { SaveList(ListBox2); }

void TForm1::LoadSearchTerms1Click(TObject*) { LoadList(ListBox2); }
