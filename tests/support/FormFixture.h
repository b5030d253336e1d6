#pragma once
// A main window with the test seam for its boxes and dialogs, a scripted or a real engine, and a
// program folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/ErrorReport.h"
#include "platform/ScriptedDialogs.h"
#include "support/ScriptedEngine.h"

// Makes GTK ready once per test process.
void EnsureGtk();

// A folder that is removed with everything in it when the test ends.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::string& fileName);
void WriteBytes(const std::string& fileName, const std::string& bytes);

// Runs the main loop until the condition holds or the time runs out; says whether it held.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the window with the scripted engine (the default) or the real one.
    void MakeForm(std::unique_ptr<kestrova::BrowserEngine> engine = nullptr);

    std::vector<std::string> Rows() const;  // "site|term|status" for every row
    void SetLists(const std::vector<std::string>& sites, const std::vector<std::string>& terms);

    TempFolder folder;
    kestrova::ScriptedDialogs dialogs;
    std::unique_ptr<kestrova::StandardErrorReport> report;
    std::unique_ptr<TForm1> form;
    ScriptedEngine* engine = nullptr;  // the scripted engine the form holds, if any
};
