// The automatic list files beside the program, and saving and loading a list through the
// Options menu.

#include <array>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "app/Unit1.h"
#include "lists/core/KeptListFile.h"
#include "platform/ErrorReport.h"

std::array<std::pair<kestrova::KeptListFile*, TListBox*>, 2> TForm1::AutomaticLists() {
    return {{{&sitesFile_, &ListBox1}, {&termsFile_, &ListBox2}}};
}

void TForm1::FormCreate(TObject*) {
    // Each file is read even when the other cannot be, and the user is told of each, in the
    // files' order: what a list cannot show of its file, or why it could not be read.
    std::vector<std::variant<std::string, std::exception_ptr>> told;
    for (const auto& [file, list] : AutomaticLists()) {
        try {
            if (auto contents = file->Read()) {
                list->Assign(std::move(contents->entries));
                if (!contents->notice.empty()) told.emplace_back(std::move(contents->notice));
            }
        } catch (...) {
            told.emplace_back(std::current_exception());
        }
    }
    for (size_t i = 0; i < told.size(); ++i) {
        if (const auto* notice = std::get_if<std::string>(&told[i])) {
            ShowError(*notice);
            continue;
        }
        const std::exception_ptr failure = std::get<std::exception_ptr>(told[i]);
        if (i + 1 == told.size()) std::rethrow_exception(failure);  // the caller reports it
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            kestrova::ReportCurrentException(dialogs_);
        }
    }
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    // A failure leaves the rest undone: the window stays open, and the next close tries again.
    for (const auto& [file, list] : AutomaticLists()) {
        auto written = file->Write(list->Items());
        if (written.held) list->Assign(std::move(*written.held));  // what the file holds now
        if (!written.notice.empty()) ShowError(written.notice);
    }
}

void TForm1::KeepChangedLists() noexcept {
    for (const auto& [file, list] : AutomaticLists()) {
        try {
            if (file->Changed(list->Items())) file->Write(list->Items());
        } catch (...) {
            // Nobody is left to tell; the other list is still kept.
        }
    }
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
    std::string bytes = kestrova::ReadWholeFile(*fileName);
    const auto cut = kestrova::FindTextCut(bytes);
    list.Assign(kestrova::SplitLines(std::move(bytes)));
    if (cut) ShowError(kestrova::CutNotice(*fileName, *cut));
}

void TForm1::SaveListofSites1Click(TObject*) { SaveList(ListBox1); }

void TForm1::LoadListofSites1Click(TObject*) { LoadList(ListBox1); }

void TForm1::SaveSearchTerms1Click(TObject*) { SaveList(ListBox2); }

void TForm1::LoadSearchTerms1Click(TObject*) { LoadList(ListBox2); }
