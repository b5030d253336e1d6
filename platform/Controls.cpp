#include "platform/Controls.h"

#include "platform/DisplayText.h"

TEdit::TEdit(const std::string& text) { SetText(text); }

void TEdit::SetText(const std::string& text) { entry_.set_text(kestrova::DisplayText(text)); }

TSpeedButton::TSpeedButton(const std::string& caption, Look look) : button_(caption) {
    button_.set_can_focus(false);
    button_.set_focus_on_click(false);
    button_.set_relief(look == Look::Flat ? Gtk::RELIEF_NONE : Gtk::RELIEF_NORMAL);
    button_.get_style_context()->add_class("speed-button");
    button_.signal_clicked().connect([this] {
        if (OnClick) OnClick(this);
    });
    // A caption wider than the button is cut, rather than the button growing out of its place.
    if (auto* label = dynamic_cast<Gtk::Label*>(button_.get_child())) {
        label->set_ellipsize(Pango::ELLIPSIZE_END);
    }
}

TBevel::TBevel(Shape shape) : shape_(shape) {
    frame_.set_shadow_type(Gtk::SHADOW_IN);
    // A text longer than the box is cut short, never widening it; its tooltip holds it whole.
    text_.set_ellipsize(Pango::ELLIPSIZE_END);
    frame_.add(text_);
    lineBox_.pack_start(line_, Gtk::PACK_SHRINK);
}

Gtk::Widget& TBevel::Widget() {
    if (shape_ == Shape::LoweredFrame) return frame_;
    return lineBox_;
}

void TBevel::SetText(const std::string& text, const std::string& tooltip) {
    text_.set_text(text);
    text_.set_tooltip_text(tooltip.empty() ? text : tooltip);
}

TLabel::TLabel(const std::string& caption) : label_(caption) {
    label_.set_xalign(0.0f);
    label_.set_yalign(0.0f);
    label_.set_use_underline(false);
}

TMenuItem::TMenuItem(const std::string& caption) {
    if (caption == kSeparator) {
        item_ = std::make_unique<Gtk::SeparatorMenuItem>();
    } else {
        item_ = std::make_unique<Gtk::MenuItem>(caption, true);
    }
    item_->signal_activate().connect([this] {
        if (OnClick) OnClick(this);
    });
}
