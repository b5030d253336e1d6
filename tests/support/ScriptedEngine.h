#pragma once
// A browser engine that loads nothing: it records what it is asked and completes pages when the
// test says so.

#include <gtkmm/drawingarea.h>

#include <string>
#include <vector>

#include "platform/BrowserEngine.h"

class ScriptedEngine : public kestrova::BrowserEngine {
public:
    Gtk::Widget& Widget() override { return placeholder_; }
    void Navigate(const std::string& address) override { navigations.push_back(address); }
    void Stop() override { ++stops; }
    const std::optional<kestrova::DocumentSnapshot>& Document() const override { return document_; }

    // The engine reports a finished page holding this body markup.
    void Complete(const std::string& bodyHtml);
    // The engine reports a finished document that has no body.
    void CompleteWithoutBody();

    std::vector<std::string> navigations;
    int stops = 0;

private:
    Gtk::DrawingArea placeholder_;
    std::optional<kestrova::DocumentSnapshot> document_;
};
