#pragma once
// Everything the program shows in a box of its own or asks through a file dialog goes through
// this interface, so that tests can answer and read it instead of a person.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// What a file dialog is and what it remembers between uses.
struct FileDialogSetup {
    enum class Kind { Save, Open };
    struct Filter {
        std::string name;
        std::string pattern;
    };
    Kind kind = Kind::Save;
    std::vector<Filter> filters;
    std::string defaultExtension;  // without the dot
    std::string fileName;          // last confirmed full path, empty at first
    int filterIndex = 0;           // last chosen filter
};

// What the user confirmed in a file dialog: a name typed into the dialog, or a file picked from
// its list (a picked file is taken as it is; a typed name may still get the default extension).
struct ChosenFile {
    ChosenFile(std::string chosenPath, bool wasTyped = true)
        : path(std::move(chosenPath)), typed(wasTyped) {}
    std::string path;
    bool typed;
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The modal "Error" box for complaints about the user's input; returns when it is closed.
    virtual void ShowErrorBox(std::string_view text) = 0;
    // The modal standard error report, titled with the application title.
    virtual void ShowErrorReport(std::string_view text) = 0;
    // Runs a modal file dialog; gives the chosen name as the user confirmed it, or nothing. May
    // update setup.filterIndex.
    virtual std::optional<ChosenFile> ChooseFile(FileDialogSetup& setup) = 0;
};

}  // namespace kestrova
