#include "platform/TFileDialog.h"

#include <filesystem>

#include "lists/LineFile.h"

TFileDialog::TFileDialog(kestrova::UserDialogs& dialogs, kestrova::FileDialogSetup setup)
    : dialogs_(dialogs), setup_(std::move(setup)) {}

std::optional<std::string> TFileDialog::Execute() {
    kestrova::FileDialogSetup offered = setup_;
    std::optional<std::string> chosen = dialogs_.ChooseFile(offered);
    if (!chosen || chosen->empty()) return std::nullopt;
    if (!std::filesystem::path(*chosen).has_extension() && !setup_.defaultExtension.empty()) {
        *chosen += "." + setup_.defaultExtension;
    }
    setup_.fileName = kestrova::AbsoluteFileName(*chosen);
    setup_.filterIndex = offered.filterIndex;
    return setup_.fileName;
}

TSaveDialog::TSaveDialog(kestrova::UserDialogs& dialogs)
    : TFileDialog(dialogs,
                  {kestrova::FileDialogSetup::Kind::Save, {{"Text File", "*.txt"}}, "txt", {}, 0}) {
}

TOpenDialog::TOpenDialog(kestrova::UserDialogs& dialogs)
    : TFileDialog(dialogs, {kestrova::FileDialogSetup::Kind::Open,
                            {{"Text File", "*.txt"}, {"All Files", "*"}},
                            "txt",
                            {},
                            0}) {}
