/*
 * Makes the lines of a shard's journal and reads them back to find where a resumed task goes on.
 * The journal is text: a header naming the run, then start, done and stop lines. ResumeFrom
 * replays them in order, moving past the sites whose rows are in the partial file and counting the
 * starts that no stop followed.
 */
#include "batch/core/Journal.h"

#include <charconv>
#include <map>
#include <vector>

namespace kestrova::batch {
namespace {

constexpr std::string_view kFirstLine = "kestrova-batch journal 1\n";

// Takes the whole text or nothing: "12x", an empty text and a figure too large for Number all give
// false.
template <typename Number>
bool ToNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    for (size_t end; !line.empty(); line.remove_prefix(std::min(end + 1, line.size()))) {
        end = std::min(line.find(' '), line.size());
        words.push_back(line.substr(0, end));
    }
    return words;
}

}  // namespace

std::string JournalHeader(const RunIdentity& run) {
    return std::string(kFirstLine) + run.Text() + "\n";
}

// ResumeFrom does not read the number back: it blames a death on the site its done lines have led
// to.
std::string JournalStart(std::size_t site) { return "start " + std::to_string(site) + "\n"; }

std::string JournalDone(std::size_t site, unsigned long long endOffset, bool checked) {
    return "done " + std::to_string(site) + " " + std::to_string(endOffset) +
           (checked ? " 1\n" : " 0\n");
}

std::string JournalStop() { return "stop\n"; }

std::optional<ResumePoint> ResumeFrom(std::string_view journal, const RunIdentity& run,
                                      unsigned long long partBytes) {
    const std::string header = JournalHeader(run);
    if (!journal.starts_with(header)) return std::nullopt;
    journal.remove_prefix(header.size());

    ResumePoint point{run.range.first, 0, 0, 0};
    std::map<std::size_t, int> deaths;
    bool attemptOpen = false;  // a start not followed by its stop
    bool cut = false;          // rows past here were lost
    // A line cut short by the task's end counts as not written.
    for (size_t end; (end = journal.find('\n')) != std::string_view::npos;
         journal.remove_prefix(end + 1)) {
        const std::vector<std::string_view> words = Words(journal.substr(0, end));
        if (words.empty()) continue;
        if (words[0] == "start") {
            // A second start with no stop between means the earlier task died at nextSite. For a
            // shard from site 0, the lines "start 0", "done 0 50 1", "start 1" count one death at
            // site 1 here and a second at the end.
            if (attemptOpen) ++deaths[point.nextSite];
            attemptOpen = true;
        } else if (words[0] == "stop") {
            attemptOpen = false;
        } else if (words[0] == "done" && words.size() == 4 && !cut) {
            std::size_t site = 0;
            unsigned long long offset = 0;
            // Each site once, in order; anything else is not this program's journal.
            if (!ToNumber(words[1], site) || !ToNumber(words[2], offset) ||
                site != point.nextSite || offset < point.keepBytes ||
                (words[3] != "0" && words[3] != "1")) {
                return std::nullopt;
            }
            // With 100 bytes in the partial file, "done 0 60 1" counts and "done 1 130 1" does
            // not: site 1 is next and 60 bytes are kept. Later done lines are skipped, while
            // starts and stops still count.
            if (offset > partBytes) {
                cut = true;
                continue;
            }
            point.nextSite = site + 1;
            point.keepBytes = offset;
            if (words[3] == "0") ++point.sitesNotChecked;
        }
    }
    if (attemptOpen) ++deaths[point.nextSite];
    // Deaths at sites that were done since are left out; a site with none yields 0.
    point.deathsAtNextSite = deaths[point.nextSite];
    return point;
}

}  // namespace kestrova::batch
