// The floor of this stack: a gtkmm window holding one WebKitWebView and nothing else.

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

int main() {
    auto app = Gtk::Application::create("org.kestrova.Floor", Gio::APPLICATION_NON_UNIQUE);
    Gtk::Window window;
    window.set_title("Kestrova");
    window.set_default_size(474, 328);
    Gtk::Widget* view = Glib::wrap(webkit_web_view_new());
    window.add(*view);
    view->show();
    return app->run(window);
}
