#include "support/FormFixture.h"

#include <glibmm/main.h>
#include <gtkmm/main.h>

void EnsureGtk() {
    static const bool ready = [] {
        Gtk::Main::init_gtkmm_internals();
        // The shared virtual display may refuse a connection for a moment while the tests
        // running alongside start theirs: try again a few times before giving up.
        bool connected = false;
        for (int attempt = 0; attempt < 10 && !connected; ++attempt) {
            if (attempt > 0) g_usleep(200'000);
            connected = gtk_init_check(nullptr, nullptr) != FALSE;
        }
        if (!connected) return false;
        // Tests share one virtual display, with no window manager: the keyboard focus follows
        // the pointer. In a corner no window covers, it gives no test's window the focus and
        // takes it from none.
        GdkDisplay* display = gdk_display_get_default();
        GdkScreen* screen = gdk_display_get_default_screen(display);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), screen,
                        gdk_screen_get_width(screen) - 1, gdk_screen_get_height(screen) - 1);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gdk_display_flush(display);
        return true;
    }();
    ASSERT_TRUE(ready) << "no display: run the tests under xvfb-run";
}

bool RunUntil(const std::function<bool()>& condition, int timeoutMs) {
    bool timedOut = false;
    auto timer = Glib::signal_timeout().connect(
        [&] {
            timedOut = true;
            return false;
        },
        timeoutMs);
    auto context = Glib::MainContext::get_default();
    while (!condition() && !timedOut) context->iteration(true);
    timer.disconnect();
    return condition();
}

void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

void FormTest::SetUp() {
    EnsureGtk();
    report = std::make_unique<kestrova::StandardErrorReport>(dialogs);
}

void FormTest::TearDown() {
    form.reset();
    report.reset();
}

void FormTest::MakeForm(std::unique_ptr<kestrova::BrowserEngine> realEngine) {
    if (realEngine) {
        engine = nullptr;
        form =
            std::make_unique<TForm1>(dialogs, std::move(realEngine), folder.path().string() + "/");
    } else {
        auto scripted = std::make_unique<ScriptedEngine>();
        engine = scripted.get();
        form = std::make_unique<TForm1>(dialogs, std::move(scripted), folder.path().string() + "/");
    }
    SiteIndex = 0;
    TermIndex = 0;
}

std::vector<std::string> FormTest::Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < form->ListView1.Count(); ++i) {
        const TListItem& row = form->ListView1.Item(i);
        std::string text = row.Caption();
        for (const auto& sub : row.SubItems()) text += "|" + sub;
        rows.push_back(text);
    }
    return rows;
}

void FormTest::SetLists(const std::vector<std::string>& sites,
                        const std::vector<std::string>& terms) {
    form->ListBox1.Assign(sites);
    form->ListBox2.Assign(terms);
}
