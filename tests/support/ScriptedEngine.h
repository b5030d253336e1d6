#pragma once
// A browser engine that loads nothing: it records what it is asked and completes pages when the
// test says so.

#include <gtkmm/drawingarea.h>

#include <string>
#include <vector>

#include "engine/BrowserEngine.h"

class ScriptedEngine : public kestrova::BrowserEngine {
public:
    Gtk::Widget& Widget() override { return placeholder_; }
    void Navigate(const std::string& address, const std::vector<std::string>& next) override {
        navigations.push_back(address);
        following.push_back(next);
    }
    int LookAhead() const override { return lookAhead; }
    void Stop() override { ++stops; }
    const std::optional<kestrova::DocumentSnapshot>& Document() const override { return document_; }

    // The engine reports a finished page holding this body markup.
    void Complete(const std::string& bodyHtml);
    // The engine reports a finished document that has no body.
    void CompleteWithoutBody();
    // The engine reports a finished page, loaded or not.
    void CompleteWith(kestrova::DocumentSnapshot page);

    std::vector<std::string> navigations;
    std::vector<std::vector<std::string>> following;  // what each navigation said follows
    int lookAhead = 2;
    int stops = 0;

private:
    Gtk::DrawingArea placeholder_;
    std::optional<kestrova::DocumentSnapshot> document_;
};
