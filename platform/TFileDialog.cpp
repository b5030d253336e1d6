/*
 * Runs a file dialog and turns the answer into a full path. Execute works on a copy of the setup
 * and writes back the path and filter only after a confirmed choice, so a cancelled run changes
 * nothing remembered. The two derived dialogs differ only in the setup they start with.
 */
#include "platform/TFileDialog.h"

#include <filesystem>

#include "platform/core/FileNames.h"

TFileDialog::TFileDialog(kestrova::UserDialogs& dialogs, kestrova::FileDialogSetup setup)
    : dialogs_(dialogs), setup_(std::move(setup)) {}

std::optional<std::string> TFileDialog::Execute() {
    kestrova::FileDialogSetup offered = setup_;
    std::optional<kestrova::ChosenFile> chosen = dialogs_.ChooseFile(offered);
    if (!chosen || chosen->path.empty()) return std::nullopt;
    std::string fileName = chosen->path;
    // Only a typed name gets the default extension; a picked file is taken as it is.
    if (chosen->typed && !std::filesystem::path(fileName).has_extension() &&
        !setup_.defaultExtension.empty()) {
        // The extension is stored without its dot: "notes" becomes "notes.txt", while "notes.md"
        // never gets here.
        fileName += "." + setup_.defaultExtension;
    }
    setup_.fileName = kestrova::AbsoluteFileName(fileName);
    setup_.filterIndex = offered.filterIndex;
    return setup_.fileName;
}

TSaveDialog::TSaveDialog(kestrova::UserDialogs& dialogs)
    : TFileDialog(dialogs,
                  {kestrova::FileDialogSetup::Kind::Save, {{"Text File", "*.txt"}}, "txt", {}, 0}) {
}

// With no file name yet and filter index 0.
TOpenDialog::TOpenDialog(kestrova::UserDialogs& dialogs)
    : TFileDialog(dialogs, {kestrova::FileDialogSetup::Kind::Open,
                            {{"Text File", "*.txt"}, {"All Files", "*"}},
                            "txt",
                            {},
                            0}) {}
