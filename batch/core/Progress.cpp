/*
 * Formats progress figures as one line and decides when that line is due. ProgressPace::At
 * remembers when it last gave a line, so its calls need times that do not go backwards; AtEnd
 * ignores the pace.
 */
#include "batch/core/Progress.h"

#include <cmath>
#include <cstdio>

namespace kestrova::batch {
namespace {

std::string Duration(double seconds) {
    // Rounding comes before the choice of unit: 59.6 gives "1 min 0 s". From an hour on the
    // seconds are dropped, so 3725 gives "1 h 2 min".
    const long long whole = std::llround(seconds);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

}  // namespace

std::string ProgressLine(const ProgressFigures& figures) {
    std::string line = std::to_string(figures.done) + "/" + std::to_string(figures.total) +
                       " sites, " + std::to_string(figures.failed) + " failed";
    // Without a loaded page or elapsed time there is no rate, and the time left below divides by
    // it.
    if (figures.checkedNow == 0 || figures.seconds <= 0) return line;
    const double rate = static_cast<double>(figures.checkedNow) / figures.seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate);
    line += std::string(", ") + text + " pages/s";
    if (figures.done < figures.total) {
        line += ", " + Duration(static_cast<double>(figures.total - figures.done) / rate) + " left";
    }
    return line;
}

std::optional<std::string> ProgressPace::At(double seconds, const ProgressFigures& figures) {
    const double every = terminal_ ? kRedrawEverySeconds : kPlainEverySeconds;
    if (lastShown_ && seconds - *lastShown_ < every) return std::nullopt;
    // A terminal gets its first line at once, a log only after a full interval.
    if (!lastShown_ && !terminal_ && seconds < every) return std::nullopt;
    lastShown_ = seconds;
    // On a terminal: back to the line's start, the line, and the rest of the old one cleared.
    return terminal_ ? "\r" + ProgressLine(figures) + "\x1b[K" : ProgressLine(figures) + "\n";
}

std::string ProgressPace::AtEnd(const ProgressFigures& figures) const {
    return terminal_ ? "\r" + ProgressLine(figures) + "\x1b[K\n" : ProgressLine(figures) + "\n";
}

}  // namespace kestrova::batch
