#pragma once
// The test seam: answers file dialogs from a script and records every box instead of showing it.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserDialogs.h"

namespace kestrova {

class ScriptedDialogs : public UserDialogs {
public:
    void ShowErrorBox(std::string_view text) override {
        errorBoxes.emplace_back(text);
        if (whileBoxOpen) whileBoxOpen();
    }
    void ShowErrorReport(std::string_view text) override {
        errorReports.emplace_back(text);
        if (whileBoxOpen) whileBoxOpen();
    }
    std::optional<ChosenFile> ChooseFile(FileDialogSetup& setup) override {
        offeredNames.push_back(setup.fileName);
        if (fileAnswers.empty()) return std::nullopt;  // nothing scripted: the user cancels
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        if (whileBoxOpen) whileBoxOpen();
        return answer;
    }

    // A name typed (or a ChosenFile{path, false} picked), or nullopt for Cancel.
    std::deque<std::optional<ChosenFile>> fileAnswers;
    std::vector<std::string> errorBoxes;
    std::vector<std::string> errorReports;
    std::vector<std::string> offeredNames;  // the name each file dialog opened with
    std::function<void()> whileBoxOpen;     // runs as if the box's own event loop were turning
};

}  // namespace kestrova
