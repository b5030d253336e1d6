#pragma once
// The save and open dialogs: each remembers, while the program runs, the full path last
// confirmed in it and the filter last chosen, and opens with them next time.

#include <optional>
#include <string>

#include "platform/TObject.h"
#include "platform/UserDialogs.h"

class TFileDialog : public TObject {
public:
    TFileDialog(kestrova::UserDialogs& dialogs, kestrova::FileDialogSetup setup);

    // Runs the dialog; gives the chosen file's full path, or nothing when cancelled. A name
    // typed without an extension gets the default extension; a picked file stays as it is.
    std::optional<std::string> Execute();
    const std::string& FileName() const { return setup_.fileName; }

private:
    kestrova::UserDialogs& dialogs_;
    kestrova::FileDialogSetup setup_;
};

class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(kestrova::UserDialogs& dialogs);
};

class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(kestrova::UserDialogs& dialogs);
};
