#pragma once
// The progress a run shows on standard error: one line redrawn in place on a terminal, a plain
// line every 10 s otherwise (a log, a batch engine's output file).

#include <cstddef>
#include <optional>
#include <string>

namespace kestrova::batch {

struct ProgressFigures {
    std::size_t done = 0;        // sites of the shard with their rows
    std::size_t total = 0;       // sites of the shard
    std::size_t failed = 0;      // of those done, not checked
    std::size_t checkedNow = 0;  // pages this task has loaded so far
    double seconds = 0;          // since this task started loading
};

// "120/500 sites, 3 failed, 19.5 pages/s, 20 s left"
std::string ProgressLine(const ProgressFigures& figures);

// When to show the line, and how.
class ProgressPace {
public:
    explicit ProgressPace(bool terminal) : terminal_(terminal) {}
    // What to write to standard error at `seconds` after the start, if anything.
    std::optional<std::string> At(double seconds, const ProgressFigures& figures);
    // What to write once the run has ended.
    std::string AtEnd(const ProgressFigures& figures) const;

    static constexpr double kPlainEverySeconds = 10;
    static constexpr double kRedrawEverySeconds = 0.2;

private:
    const bool terminal_;
    std::optional<double> lastShown_;
};

}  // namespace kestrova::batch
