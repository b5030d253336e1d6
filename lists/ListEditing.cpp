// Add, Delete, Clear All and the echo, for the site list and the term list alike.

#include "app/Unit1.h"

// Both refusals return before the list is touched and leave the input as typed, so the user can
// correct it. The match ignores case: with "Example.com" listed, "example.com" is refused.
void TForm1::AddToList(const TEdit& input, TListBox& list, const std::string& emptyMessage,
                       const std::string& duplicatePrefix) {
    const std::string text = input.Text();
    if (text.empty()) {
        ShowError(emptyMessage);
        return;
    }
    if (list.IndexOfIgnoringCase(text) >= 0) {
        ShowError(duplicatePrefix + text + " already exists");
        return;
    }
    // Nothing here empties the input, so a second click on the same text ends in the duplicate
    // message.
    list.Add(text);
}

void TForm1::DeleteFromList(TListBox& list, TEdit& echo) {
    const int selected = list.ItemIndex();
    if (selected < 0) {
        ShowError("Select a site to remove");
    } else {
        list.Delete(selected);
    }
    // Runs even when nothing was selected; after a delete, the echo must not go on showing the
    // removed entry.
    echo.SetText({});
}

void TForm1::ClearList(TListBox& list, TEdit& echo) {
    list.Clear();
    echo.SetText({});
}

void TForm1::EchoSelection(const TListBox& list, TEdit& echo) {
    const int selected = list.ItemIndex();
    // Without a selection the index is negative: Item is not called and the echo keeps its text.
    if (selected >= 0) echo.SetText(std::string(list.Item(selected)));
}

void TForm1::SpeedButton2Click(TObject*) {
    // The prefix ends in a space because AddToList joins it directly to the entry: "The site a.com
    // already exists".
    AddToList(Edit5, ListBox1, "Please type in a url to add", "The site ");
}

void TForm1::SpeedButton3Click(TObject*) { DeleteFromList(ListBox1, Edit3); }

void TForm1::SpeedButton4Click(TObject*) { ClearList(ListBox1, Edit3); }

void TForm1::SpeedButton5Click(TObject*) {
    AddToList(Edit6, ListBox2, "Please type Search Term to add", "The search term ");
}

void TForm1::SpeedButton6Click(TObject*) { DeleteFromList(ListBox2, Edit4); }

void TForm1::SpeedButton7Click(TObject*) { ClearList(ListBox2, Edit4); }

void TForm1::ListBox1Click(TObject*) { EchoSelection(ListBox1, Edit3); }

void TForm1::ListBox2Click(TObject*) { EchoSelection(ListBox2, Edit4); }
