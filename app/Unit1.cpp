#include "app/Unit1.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "platform/ErrorReport.h"
#include "platform/ProgramIcon.h"

int SiteIndex = 0;
int TermIndex = 0;

namespace {

constexpr int kClientWidth = 474;
constexpr int kClientHeight = 328;

// Brings GTK's default paddings down so that the controls fit the sizes of the layout.
constexpr const char* kStyle = R"CSS(
window.kestrova, window.kestrova * { font-family: Sans; font-size: 11px; }
window.kestrova notebook, window.kestrova notebook * { font-size: 12px; }
window.kestrova notebook > header > tabs > tab { padding: 2px 0 4px; min-height: 0; }
window.kestrova notebook > header { padding: 0; background: none; border: none; box-shadow: none; }
window.kestrova button.speed-button { padding: 0 1px; min-height: 0; min-width: 0; }
window.kestrova button.speed-button label { font-size: 11px; }
window.kestrova entry { min-height: 0; padding: 0 3px; }
window.kestrova treeview.view { padding: 0 2px; }
window.kestrova treeview.view header button { padding: 0 4px; min-height: 0; }
window.kestrova treeview.view header button label { color: @theme_text_color; }
)CSS";

void Place(Gtk::Layout& parent, Gtk::Widget& widget, int left, int top, int width, int height) {
    widget.set_size_request(width, height);
    parent.put(widget, left, top);
}

}  // namespace

TForm1::TForm1(kestrova::UserDialogs& dialogs, std::unique_ptr<kestrova::BrowserEngine> engine,
               std::string programFolder)
    : WebBrowser1(std::move(engine)),
      SaveDialog1(dialogs),
      OpenDialog1(dialogs),
      dialogs_(dialogs),
      programFolder_(std::move(programFolder)),
      // The program can end without its window closing: the session or the display ending, a
      // crash, WebKit ending it when it cannot start a web process in its sandbox. The user's
      // edits are written first.
      keepListsIfEnded_([this] { KeepChangedLists(); }) {
    set_title("Kestrova");
    set_resizable(false);
    set_icon(kestrova::ProgramIcon());
    get_style_context()->add_class("kestrova");
    ApplyStyle();
    BuildMenu();
    BuildStatusTab();
    BuildSettingsTab();
    BuildClientArea();
    BindEvents();
    frame_.show_all();
    Memo1.Widget().hide();
    add(frame_);
    signal_show().connect([this] { CentreOnDesktop(); });
}

TForm1::~TForm1() {
    // Torn down in this order, before the members go in the reverse of their declaration:
    // 1. The browser component, while its view is still whole: it ends the engine's web
    //    process, which a page stuck in a script loop would otherwise keep running.
    clientArea_.remove(WebBrowser1.Widget());
    // 2. The tabs. The pages are removed from the page control as their members go, and GTK
    //    tells an accessibility client of each removal while the page's accessible still asks
    //    the control for the tab label of a page it no longer holds (a critical warning);
    //    without tabs shown it asks for none.
    PageControl1.set_show_tabs(false);
}

void TForm1::ApplyStyle() {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_screen(get_screen(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void TForm1::BuildMenu() {
    fileMenu_.append(Quit1.Widget());
    File1.Widget().set_submenu(fileMenu_);
    for (TMenuItem* item :
         {&SaveListofSites1, &LoadListofSites1, &N1, &SaveSearchTerms1, &LoadSearchTerms1}) {
        optionsMenu_.append(item->Widget());
    }
    Options1.Widget().set_submenu(optionsMenu_);
    MainMenu1.append(File1.Widget());
    MainMenu1.append(Options1.Widget());
}

void TForm1::BuildStatusTab() {
    Place(TabSheet1, Bevel4.Widget(), 0, 0, 465, 297);
    Place(TabSheet1, Label3.Widget(), 8, 8, 33, 13);
    Place(TabSheet1, ListView1.Widget(), 8, 24, 449, 233);
    Place(TabSheet1, SpeedButton10.Widget(), 8, 264, 81, 22);
    Place(TabSheet1, SpeedButton11.Widget(), 96, 264, 81, 22);
    Place(TabSheet1, Bevel1.Widget(), 184, 264, 97, 22);
    Place(TabSheet1, SpeedButton8.Widget(), 288, 264, 81, 22);
    Place(TabSheet1, SpeedButton9.Widget(), 376, 264, 81, 22);
}

void TForm1::BuildSettingsTab() {
    Place(TabSheet2, Bevel2.Widget(), 0, 0, 465, 297);
    Place(TabSheet2, Label1.Widget(), 8, 8, 100, 13);
    Place(TabSheet2, Edit3.Widget(), 8, 24, 209, 21);
    Place(TabSheet2, ListBox1.Widget(), 8, 48, 209, 177);
    Place(TabSheet2, Edit5.Widget(), 8, 232, 209, 21);
    Place(TabSheet2, SpeedButton2.Widget(), 8, 264, 65, 22);
    Place(TabSheet2, SpeedButton3.Widget(), 80, 264, 65, 22);
    Place(TabSheet2, SpeedButton4.Widget(), 152, 264, 65, 22);
    Place(TabSheet2, Bevel3.Widget(), 232, 8, 9, 281);
    Place(TabSheet2, Label2.Widget(), 240, 8, 91, 13);
    Place(TabSheet2, Edit4.Widget(), 248, 24, 209, 21);
    Place(TabSheet2, ListBox2.Widget(), 248, 48, 209, 177);
    Place(TabSheet2, Edit6.Widget(), 248, 232, 209, 21);
    Place(TabSheet2, SpeedButton5.Widget(), 240, 264, 65, 22);
    Place(TabSheet2, SpeedButton6.Widget(), 312, 264, 65, 22);
    Place(TabSheet2, SpeedButton7.Widget(), 384, 264, 65, 22);

    // Tab visits the two lists first, then the four boxes.
    std::vector<Gtk::Widget*> order = {&ListBox1.Widget(), &ListBox2.Widget(), &Edit3.Widget(),
                                       &Edit4.Widget(),    &Edit5.Widget(),    &Edit6.Widget()};
    GList* chain = nullptr;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        chain = g_list_prepend(chain, (*it)->gobj());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(TabSheet2.gobj()), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
}

void TForm1::BuildClientArea() {
    for (auto [page, caption] :
         {std::pair{&TabSheet1, "Status"}, std::pair{&TabSheet2, "Settings"}}) {
        auto* tab = Gtk::make_managed<Gtk::Label>(caption);
        tab->set_size_request(224, -1);  // with its border, a tab is 225 wide
        PageControl1.append_page(*page, *tab);
    }
    PageControl1.set_current_page(0);
    // Tab visits only the controls of the tab shown, never the tab strip; Ctrl+Page Up and Page
    // Down still switch tabs from any control on them.
    PageControl1.set_can_focus(false);
    // Past the last control of the tab, Tab starts over at its first (and Shift+Tab the other
    // way round), instead of leaving the window without a focus.
    signal_focus().connect(
        [this](Gtk::DirectionType direction) {
            Gtk::Widget* page = PageControl1.get_nth_page(PageControl1.get_current_page());
            if (page == nullptr) return false;
            if (page->child_focus(direction)) return true;
            unset_focus();
            return page->child_focus(direction);
        },
        false);
    // The tab's own frame (Bevel2, Bevel4) is the page's frame: the notebook draws none, and no
    // strip reaches beyond it.
    PageControl1.set_show_border(false);

    // The client area clips to its own size: the browser component and Memo1 lie below it,
    // shown (the browser) but never seen at the window's own size.
    clientArea_.set_size_request(kClientWidth, kClientHeight);
    clientArea_.set_size(kClientWidth, 384 + 57);
    Place(clientArea_, WebBrowser1.Widget(), 184, 384, 265, 57);
    Place(clientArea_, Memo1.Widget(), 24, 352, 265, 57);
    Place(clientArea_, PageControl1, 0, 0, 473, 329);
    frame_.pack_start(MainMenu1, Gtk::PACK_SHRINK);
    frame_.pack_start(clientArea_, Gtk::PACK_SHRINK);
}

void TForm1::BindEvents() {
    using Handler = void (TForm1::*)(TObject*);
    const std::pair<TNotifyEvent*, Handler> events[] = {
        {&SpeedButton2.OnClick, &TForm1::SpeedButton2Click},
        {&SpeedButton3.OnClick, &TForm1::SpeedButton3Click},
        {&SpeedButton4.OnClick, &TForm1::SpeedButton4Click},
        {&SpeedButton5.OnClick, &TForm1::SpeedButton5Click},
        {&SpeedButton6.OnClick, &TForm1::SpeedButton6Click},
        {&SpeedButton7.OnClick, &TForm1::SpeedButton7Click},
        {&SpeedButton8.OnClick, &TForm1::SpeedButton8Click},
        {&SpeedButton9.OnClick, &TForm1::SpeedButton9Click},
        {&SpeedButton10.OnClick, &TForm1::SpeedButton10Click},
        {&SpeedButton11.OnClick, &TForm1::SpeedButton11Click},
        {&ListBox1.OnClick, &TForm1::ListBox1Click},
        {&ListBox2.OnClick, &TForm1::ListBox2Click},
        {&Quit1.OnClick, &TForm1::Quit1Click},
        {&SaveListofSites1.OnClick, &TForm1::SaveListofSites1Click},
        {&LoadListofSites1.OnClick, &TForm1::LoadListofSites1Click},
        {&SaveSearchTerms1.OnClick, &TForm1::SaveSearchTerms1Click},
        {&LoadSearchTerms1.OnClick, &TForm1::LoadSearchTerms1Click},
    };
    for (const auto& [event, handler] : events) {
        *event = [this, handler](TObject* sender) { (this->*handler)(sender); };
    }
    WebBrowser1.OnDocumentComplete = [this](TObject* sender, const std::string& url) {
        WebBrowser1DocumentComplete(sender, url);
    };
    WebBrowser1.OnRunRefused = [this](TObject* sender, const std::string& why) {
        WebBrowser1RunRefused(sender, why);
    };
    signal_delete_event().connect([this](GdkEventAny*) {
        Close();
        return true;  // Close hides the window itself once FormClose has succeeded
    });
}

void TForm1::CentreOnDesktop() {
    if (centred_) return;
    centred_ = true;
    // The desktop spans all monitors; only its width and height count.
    auto display = get_display();
    int left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < display->get_n_monitors(); ++i) {
        Gdk::Rectangle area;
        display->get_monitor(i)->get_geometry(area);
        left = std::min(left, area.get_x());
        top = std::min(top, area.get_y());
        right = std::max(right, area.get_x() + area.get_width());
        bottom = std::max(bottom, area.get_y() + area.get_height());
    }
    int width = 0, height = 0;
    get_size(width, height);
    move(std::max(0, (right - left - width) / 2), std::max(0, (bottom - top - height) / 2));
}

void TForm1::Close() {
    ListView1.EndEdit();
    TCloseAction action = TCloseAction::caFree;
    try {
        FormClose(this, action);
    } catch (...) {
        kestrova::ReportCurrentException(dialogs_);
        return;  // the window stays open
    }
    hide();
}

void TForm1::Quit1Click(TObject*) { Close(); }
