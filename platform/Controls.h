#pragma once
// The small controls: text boxes, buttons, bevels, labels and menu items.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separator.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/textview.h>

#include <memory>
#include <string>

#include "platform/TObject.h"

// A single-line text box. Its text is UTF-8 as typed; bytes that are not are shown as U+FFFD.
class TEdit : public TObject {
public:
    explicit TEdit(const std::string& text = {});
    Gtk::Entry& Widget() { return entry_; }
    std::string Text() const { return entry_.get_text().raw(); }
    void SetText(const std::string& text);

private:
    Gtk::Entry entry_;
};

// A multi-line text box that holds any bytes exactly, with no limit on their length. It is never
// shown, so its widget is only a placeholder on the window.
class TMemo : public TObject {
public:
    explicit TMemo(std::string text) : text_(std::move(text)) {}
    Gtk::Widget& Widget() { return view_; }
    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

private:
    std::string text_;
    Gtk::TextView view_;
};

// A button worked with the mouse alone: it never takes the keyboard focus. A flat one shows its
// border only under the mouse; a disabled one is greyed and ignores clicks.
class TSpeedButton : public TObject {
public:
    enum class Look { Flat, Raised };
    TSpeedButton(const std::string& caption, Look look);
    Gtk::Button& Widget() { return button_; }
    bool Enabled() const { return button_.get_sensitive(); }
    void SetEnabled(bool enabled) { button_.set_sensitive(enabled); }
    // A click as the user makes it: nothing happens while the button is disabled.
    void Click() {
        if (Enabled()) button_.clicked();
    }
    TNotifyEvent OnClick;

private:
    Gtk::Button button_;
};

// A lowered frame, or an etched line along the left edge.
class TBevel : public TObject {
public:
    enum class Shape { LoweredFrame, LeftLine };
    explicit TBevel(Shape shape);
    Gtk::Widget& Widget();
    // A short text in the middle of a lowered box, cut short if it is longer; the tooltip says
    // it in full (the text itself when none is given).
    void SetText(const std::string& text, const std::string& tooltip = {});
    std::string Text() const { return text_.get_text(); }
    std::string Tooltip() const { return text_.get_tooltip_text(); }

private:
    Shape shape_;
    Gtk::Frame frame_;
    Gtk::Label text_;
    Gtk::Box lineBox_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Separator line_{Gtk::ORIENTATION_VERTICAL};
};

class TLabel : public TObject {
public:
    explicit TLabel(const std::string& caption);
    Gtk::Label& Widget() { return label_; }

private:
    Gtk::Label label_;
};

// A menu item with an access key (the letter after '_' in its caption), or a separator line.
class TMenuItem : public TObject {
public:
    static constexpr const char* kSeparator = "-";
    explicit TMenuItem(const std::string& caption);
    Gtk::MenuItem& Widget() { return *item_; }
    // Chosen as the user chooses it: nothing happens while the item is disabled.
    void Click() {
        if (item_->is_sensitive()) item_->activate();
    }
    TNotifyEvent OnClick;

private:
    std::unique_ptr<Gtk::MenuItem> item_;
};
