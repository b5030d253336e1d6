#pragma once
// The main window: every component with its place and settings, and the handlers bound to them.
// The handlers are defined in the folder of the area they belong to.

#include <gtkmm/box.h>
#include <gtkmm/layout.h>
#include <gtkmm/menubar.h>
#include <gtkmm/notebook.h>
#include <gtkmm/window.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "engine/BrowserEngine.h"
#include "engine/TWebBrowser.h"
#include "lists/core/KeptListFile.h"
#include "platform/BeforeAbruptEnd.h"
#include "platform/Controls.h"
#include "platform/TFileDialog.h"
#include "platform/TListBox.h"
#include "platform/TListView.h"
#include "platform/UserDialogs.h"

// The position in the site list of the site whose page is awaited or was last completed.
extern int SiteIndex;
// The position in the term list of the term whose row is being made.
extern int TermIndex;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public Gtk::Window, public TObject {
public:
    // `programFolder` is where the automatic list files live, ending with a separator.
    TForm1(kestrova::UserDialogs& dialogs, std::unique_ptr<kestrova::BrowserEngine> engine,
           std::string programFolder);
    ~TForm1() override;

    // Asks the window to close, as its close button does: runs FormClose, and ends the
    // application only if that succeeds.
    void Close();

    // Window events (lists/ListFiles.cpp): reading and writing the list files.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // Check run (check/CheckRun.cpp).
    void SpeedButton10Click(TObject* Sender);                                   // Start Check
    void SpeedButton11Click(TObject* Sender);                                   // Stop Check
    void WebBrowser1DocumentComplete(TObject* Sender, const std::string& URL);  // a page done
    void WebBrowser1RunRefused(TObject* Sender, const std::string& Why);        // nothing loaded
    // List editing (lists/ListEditing.cpp).
    void SpeedButton2Click(TObject* Sender);  // sites: Add
    void SpeedButton3Click(TObject* Sender);  // sites: Delete
    void SpeedButton4Click(TObject* Sender);  // sites: Clear All
    void SpeedButton5Click(TObject* Sender);  // terms: Add
    void SpeedButton6Click(TObject* Sender);  // terms: Delete
    void SpeedButton7Click(TObject* Sender);  // terms: Clear All
    void ListBox1Click(TObject* Sender);      // a site selected: its echo
    void ListBox2Click(TObject* Sender);      // a term selected: its echo
    // Status table (report/StatusReport.cpp).
    void SpeedButton8Click(TObject* Sender);  // Clear Status
    void SpeedButton9Click(TObject* Sender);  // Export to file
    // Menu: Quit (app/Unit1.cpp); the Options commands (lists/ListFiles.cpp).
    void Quit1Click(TObject* Sender);
    void SaveListofSites1Click(TObject* Sender);
    void LoadListofSites1Click(TObject* Sender);
    void SaveSearchTerms1Click(TObject* Sender);
    void LoadSearchTerms1Click(TObject* Sender);

    // Components, in the order of their declaration, each with what the user sees of it.
    TWebBrowser WebBrowser1;                     // the browser component, below the visible area
    TMemo Memo1{"Memo1"};                        // hidden: the latest page's body markup
    Gtk::Notebook PageControl1;                  // the two tabs
    Gtk::Layout TabSheet1;                       // tab "Status"
    Gtk::Layout TabSheet2;                       // tab "Settings"
    TBevel Bevel2{TBevel::Shape::LoweredFrame};  // Settings: the frame around the tab
    TLabel Label1{"List of sites to check:"};
    TBevel Bevel3{TBevel::Shape::LeftLine};  // Settings: the line between the two columns
    TListBox ListBox1{13};                   // Settings: the site list
    TListBox ListBox2{13};                   // Settings: the term list
    TLabel Label2{"What to search for:"};
    TEdit Edit3;                 // Settings: echo of the selected site
    TEdit Edit4;                 // Settings: echo of the selected term
    TEdit Edit5{"Site Url"};     // Settings: the site to add
    TEdit Edit6{"Search Term"};  // Settings: the term to add
    TSpeedButton SpeedButton2{"Add", TSpeedButton::Look::Flat};        // sites
    TSpeedButton SpeedButton3{"Delete", TSpeedButton::Look::Flat};     // sites
    TSpeedButton SpeedButton4{"Clear All", TSpeedButton::Look::Flat};  // sites
    TSpeedButton SpeedButton5{"Add", TSpeedButton::Look::Flat};        // terms
    TSpeedButton SpeedButton6{"Delete", TSpeedButton::Look::Flat};     // terms
    TSpeedButton SpeedButton7{"Clear All", TSpeedButton::Look::Flat};  // terms
    // Status: the status table, columns "Site", "Searching For...", "Status".
    TListView ListView1{{{"Site", 170}, {"Searching For...", 170}, {"Status", 105}}};
    TBevel Bevel4{TBevel::Shape::LoweredFrame};  // Status: the frame around the tab
    TLabel Label3{"Status:"};
    TSpeedButton SpeedButton8{"Clear Status", TSpeedButton::Look::Raised};
    TSpeedButton SpeedButton9{"Export to file", TSpeedButton::Look::Raised};
    TSpeedButton SpeedButton10{"Start Check", TSpeedButton::Look::Raised};
    TSpeedButton SpeedButton11{"Stop Check", TSpeedButton::Look::Raised};
    TBevel Bevel1{TBevel::Shape::LoweredFrame};  // Status: the box showing the run's progress
    TSaveDialog SaveDialog1;                     // "Save As": saving a list, exporting
    Gtk::MenuBar MainMenu1;
    TMenuItem File1{"_File"};
    TMenuItem Quit1{"_Quit"};
    TMenuItem Options1{"_Options"};
    TMenuItem SaveListofSites1{"_Save List of Sites"};
    TMenuItem LoadListofSites1{"_Load List of Sites"};
    TMenuItem N1{TMenuItem::kSeparator};
    TMenuItem SaveSearchTerms1{"S_ave Search Terms"};
    TMenuItem LoadSearchTerms1{"L_oad Search Terms"};
    TOpenDialog OpenDialog1;  // "Open": loading a list

private:
    void BuildMenu();
    void BuildStatusTab();
    void BuildSettingsTab();
    void BuildClientArea();
    void BindEvents();
    void ApplyStyle();
    void CentreOnDesktop();
    void ShowError(const std::string& text) { dialogs_.ShowErrorBox(text); }
    // How far the run is, in the box between Stop Check and Clear Status: the sites done of the
    // list's count, and how many could not be loaded.
    void ShowProgress();

    // The operations both list columns share.
    void AddToList(const TEdit& input, TListBox& list, const std::string& emptyMessage,
                   const std::string& duplicatePrefix);
    void DeleteFromList(TListBox& list, TEdit& echo);
    void ClearList(TListBox& list, TEdit& echo);
    void EchoSelection(const TListBox& list, TEdit& echo);
    void SaveList(const TListBox& list);
    void LoadList(TListBox& list);
    // Each list with its automatic file, sites first.
    std::array<std::pair<kestrova::KeptListFile*, TListBox*>, 2> AutomaticLists();
    // Writes the lists changed since their files were read, without a word or a redraw: for an
    // end of the program that closes no window.
    void KeepChangedLists() noexcept;

    kestrova::UserDialogs& dialogs_;
    const std::string programFolder_;
    kestrova::KeptListFile sitesFile_{programFolder_ + "/sites.txt"};
    kestrova::KeptListFile termsFile_{programFolder_ + "/search.txt"};
    Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Layout clientArea_;
    Gtk::Menu fileMenu_;
    Gtk::Menu optionsMenu_;
    bool centred_ = false;
    int sitesDone_ = 0;       // of the last run, as its rows in the table show
    int sitesNotLoaded_ = 0;  // of those
    int sitesWithError_ = 0;  // of those: loaded, but their server answered with an error
    // Last: the lists it writes live longer.
    kestrova::BeforeAbruptEnd keepListsIfEnded_;
};
