#pragma once
// A main window holding the real engine, shown, with a local server for its pages.

#include <glib.h>
#include <glibmm/main.h>
#include <signal.h>

#include <gtkmm/container.h>

#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "engine/Confinement.h"
#include "engine/WebKitEngine.h"
#include "support/FormFixture.h"
#include "support/LocalServer.h"
#include "support/TestFiles.h"

class WebKitRunTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        UseEngine({});
    }
    // A new window whose engine has these options.
    void UseEngine(kestrova::WebKitEngine::Options options) {
        auto engine = std::make_unique<kestrova::WebKitEngine>(std::move(options));
        webkit = engine.get();
        MakeForm(std::move(engine));
        form->show();
    }
    // The view whose page the run waits for or last had.
    WebKitWebView* FrontView() const { return webkit->FrontView(); }
    // Every view the engine holds.
    std::vector<Gtk::Widget*> Views() const {
        std::vector<Gtk::Widget*> views;
        std::vector<Gtk::Widget*> pending = {&form->WebBrowser1.Widget()};
        while (!pending.empty()) {
            Gtk::Widget* widget = pending.back();
            pending.pop_back();
            if (std::string_view(G_OBJECT_TYPE_NAME(widget->gobj())) == "WebKitWebView") {
                views.push_back(widget);
            } else if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
                for (Gtk::Widget* child : container->get_children()) pending.push_back(child);
            }
        }
        return views;
    }
    // Starts a run and waits for it to end by itself.
    void RunToEnd(int timeoutMs = 180000) {
        form->SpeedButton10.Click();
        ASSERT_TRUE(Running());
        ASSERT_TRUE(RunUntil([&] { return Idle(); }, timeoutMs)) << "the run did not end";
    }
    // /visit tells what it finds left from an earlier visit, then leaves all it can, a service
    // worker (/worker.js) too: a view that served it is never given another page.
    void ServeVisitPage() {
        server.AddHtml("/visit", ReadBytes(KESTROVA_TEST_PAGES "/visit.html"));
        LocalServer::Page worker;
        worker.body = "self.addEventListener('fetch', () => {});";
        worker.contentType = "text/javascript";
        server.Add("/worker.js", worker);
    }
    // `count` addresses of the page at `path`, told apart by a number counted from `first`, and
    // the line FoundBySite gives for each when the page shows `found`.
    struct Copies {
        std::vector<std::string> sites;
        std::vector<std::string> expected;
    };
    Copies CopiesOf(const std::string& path, int count, const std::string& found,
                    int first = 0) const {
        Copies copies;
        for (int i = first; i < first + count; ++i) {
            copies.sites.push_back(server.Url(path + "?" + std::to_string(i)));
            copies.expected.push_back(copies.sites.back() + ": " + found);
        }
        return copies;
    }
    // The terms found for each site, in row order: "site: term term".
    std::vector<std::string> FoundBySite() const {
        std::vector<std::string> lines;
        std::string site;
        for (int i = 0; i < form->ListView1.Count(); ++i) {
            const TListItem& row = form->ListView1.Item(i);
            if (i == 0 || row.Caption() != site || i % form->ListBox2.Count() == 0) {
                lines.push_back(row.Caption() + ":");
                site = row.Caption();
            }
            if (row.SubItem(1) == "Found") lines.back() += " " + row.SubItem(0);
        }
        return lines;
    }

    LocalServer server;
    kestrova::WebKitEngine* webkit = nullptr;  // the engine the window holds

    // As a machine too busy to run them: each web process of the program is stopped for
    // `stoppedMs` as it starts, and noted in `seen`, until the connection is dropped.
    static sigc::connection StarveNewWebProcesses(std::set<pid_t>& seen, unsigned stoppedMs) {
        return Glib::signal_timeout().connect(
            [&seen, stoppedMs] {
                for (const pid_t pid : kestrova::OurWebProcesses()) {
                    if (!seen.insert(pid).second) continue;
                    ::kill(pid, SIGSTOP);
                    Glib::signal_timeout().connect_once([pid] { ::kill(pid, SIGCONT); }, stoppedMs);
                }
                return true;
            },
            5);
    }
};

inline std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}
