#include "platform/ProgramIcon.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/general.h>

#include <cmath>

namespace kestrova {

Glib::RefPtr<Gdk::Pixbuf> ProgramIcon() {
    constexpr int kSize = 32;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kSize, kSize);
    auto cr = Cairo::Context::create(surface);

    // The globe: blue sea, two green land masses, a darker rim.
    cr->arc(13, 13, 11.5, 0, 2 * M_PI);
    cr->set_source_rgb(0.16, 0.42, 0.85);
    cr->fill_preserve();
    cr->save();
    cr->clip();
    cr->set_source_rgb(0.18, 0.66, 0.25);
    cr->move_to(4, 6);
    cr->curve_to(9, 3, 14, 5, 12, 10);
    cr->curve_to(10, 14, 6, 13, 5, 17);
    cr->curve_to(2, 14, 2, 9, 4, 6);
    cr->fill();
    cr->move_to(16, 13);
    cr->curve_to(21, 11, 25, 15, 22, 19);
    cr->curve_to(19, 23, 15, 21, 16, 13);
    cr->fill();
    cr->restore();
    cr->arc(13, 13, 11.5, 0, 2 * M_PI);
    cr->set_source_rgb(0.08, 0.22, 0.5);
    cr->set_line_width(1);
    cr->stroke();

    // The red handle, from the glass to the lower right corner.
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_width(4);
    cr->set_source_rgb(0.82, 0.1, 0.1);
    cr->move_to(24.5, 24.5);
    cr->line_to(30, 30);
    cr->stroke();

    // The glass over the globe's lower right part.
    cr->arc(20, 20, 6, 0, 2 * M_PI);
    cr->set_source_rgba(0.85, 0.95, 1.0, 0.55);
    cr->fill_preserve();
    cr->set_source_rgb(0.25, 0.25, 0.3);
    cr->set_line_width(2);
    cr->stroke();

    return Gdk::Pixbuf::create(surface, 0, 0, kSize, kSize);
}

}  // namespace kestrova
