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
#include "support/ScriptedDialogs.h"
#include "support/ScriptedEngine.h"
#include "support/TestFiles.h"

// Makes GTK ready once per test process.
void EnsureGtk();

// Runs the main loop until the condition holds or the time runs out; says whether it held.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
// Turns the main loop for the given time: for waits where nothing in particular is to happen.
void RunFor(int ms);

class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the window with the scripted engine (the default) or the real one.
    void MakeForm(std::unique_ptr<kestrova::BrowserEngine> engine = nullptr);

    std::vector<std::string> Rows() const;  // "site|term|status" for every row
    // The run's state, as the enabled states of Start Check and Stop Check tell it.
    bool Running() const { return !form->SpeedButton10.Enabled() && form->SpeedButton11.Enabled(); }
    bool Idle() const { return form->SpeedButton10.Enabled() && !form->SpeedButton11.Enabled(); }
    void SetLists(const std::vector<std::string>& sites, const std::vector<std::string>& terms);

    TempFolder folder;
    kestrova::ScriptedDialogs dialogs;
    std::unique_ptr<kestrova::StandardErrorReport> report;
    std::unique_ptr<TForm1> form;
    ScriptedEngine* engine = nullptr;  // the scripted engine the form holds, if any
};
