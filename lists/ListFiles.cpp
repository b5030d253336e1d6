// The automatic list files beside the program, and saving and loading a list through the
// Options menu.

#include <sys/stat.h>

#include "app/Unit1.h"
#include "lists/core/LineFile.h"

namespace {

bool IsExistingFile(const std::string& fileName) {
    struct stat info {};
    return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

void TForm1::FormCreate(TObject*) {
    const std::string sites = programFolder_ + "/sites.txt";
    if (IsExistingFile(sites)) ListBox1.Assign(kestrova::ReadLineFile(sites));
    const std::string terms = programFolder_ + "/search.txt";
    if (IsExistingFile(terms)) ListBox2.Assign(kestrova::ReadLineFile(terms));
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    kestrova::WriteLineFile(programFolder_ + "/sites.txt", ListBox1.Items());
    kestrova::WriteLineFile(programFolder_ + "/search.txt", ListBox2.Items());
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
