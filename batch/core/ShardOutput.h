#pragma once
// Where a shard's rows go, a site at a time, in list order: standard output, or FILE. A FILE is
// written as FILE.part with its journal (batch/core/Journal.h) and becomes FILE only once whole,
// beside FILE.summary, so a whole output is never replaced by a broken one. One task at a time
// writes a FILE.part: it is locked while written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "batch/core/ExitStatus.h"
#include "batch/core/Journal.h"
#include "batch/core/Summary.h"

namespace kestrova::batch {

// Standard output's reader went away: the run stops as if told to.
struct OutputGone : Failure {
    OutputGone() : Failure(kStopped, "") {}
};

class ShardOutput {
public:
    // To standard output: no summary, nothing to resume.
    explicit ShardOutput(const RunIdentity& run);
    // To FILE. With `resume`, a FILE whole for this run is kept as it is (WholeAlready), and a
    // FILE.part of this run goes on after its last whole site. Throws BadInput for a FILE or
    // FILE.part that is no regular file, cannot be created, or (with `resume`) is of another
    // run; EnvironmentFailure when another task writes it.
    ShardOutput(const std::string& file, const RunIdentity& run, bool resume);
    ShardOutput(const ShardOutput&) = delete;
    ShardOutput& operator=(const ShardOutput&) = delete;
    ~ShardOutput();

    const std::optional<Summary>& WholeAlready() const { return wholeAlready_; }
    const ResumePoint& Resume() const { return resume_; }
    std::size_t SitesNotChecked() const { return sitesNotChecked_; }

    // A task starts to check sites (or copy them), from Resume().nextSite.
    void StartAttempt();
    // The rows of the next site, whole. Throws EnvironmentFailure when they cannot be stored,
    // OutputGone when standard output's reader went away.
    void AddSite(std::size_t site, std::string_view rows, bool checked);
    // The task stops before the end, in order: the next one goes on where this one ended.
    void Stop();
    // Every site has its rows: FILE.part becomes FILE, beside its summary. Throws
    // EnvironmentFailure.
    Summary Finish();

private:
    // A descriptor closed with the output (standard output's stays open).
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
    };

    void Write(const Descriptor& to, std::string_view bytes, const std::string& name);

    const RunIdentity run_;
    const std::string file_;  // empty for standard output
    std::optional<Summary> wholeAlready_;
    ResumePoint resume_;
    Descriptor part_;
    Descriptor journal_;
    unsigned long long written_ = 0;  // bytes of FILE.part
    std::size_t sitesNotChecked_ = 0;
};

// A name that exists must be a regular file (or a link to one) to be written over: throws
// BadInput for a folder, a FIFO, a device.
void RefuseAllButAFile(const std::string& name);

// Makes a whole FILE.part into FILE beside its summary: the summary first, then the rename, so
// that at every moment FILE either matches its summary or is refused by it.
void PublishOutput(int partFd, const std::string& file, const Summary& summary);

}  // namespace kestrova::batch
