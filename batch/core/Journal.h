#pragma once
// What a task has written of its shard so far: FILE.journal beside FILE.part, a line for each
// site whose rows are whole in FILE.part and for each start and orderly stop of a task. A task
// run again with --resume continues after the last site whose rows are whole; a task that ended
// without a word (killed, crashed, its machine gone) while a site was the first without its
// rows blames that site: it is tried once more, alone, and when the task ends so again, given
// its rows marked with kDiedTwiceReason, so that a page that brings the program down can never
// make its shard fail for ever.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "batch/core/Summary.h"

namespace kestrova::batch {

inline constexpr const char* kDiedTwiceReason = "The check ended twice while this page loaded";
// Tries of a site the program ended during, after which it is given its rows marked.
inline constexpr int kDeathsBeforeMarked = 2;

inline std::string PartFileOf(const std::string& output) { return output + ".part"; }
inline std::string JournalFileOf(const std::string& output) { return output + ".journal"; }

// The journal's first lines, for a new output of this run.
std::string JournalHeader(const RunIdentity& run);
std::string JournalStart(std::size_t site);
std::string JournalDone(std::size_t site, unsigned long long endOffset, bool checked);
std::string JournalStop();

struct ResumePoint {
    std::size_t nextSite = 0;          // the first site of the shard without its rows
    unsigned long long keepBytes = 0;  // of FILE.part: those holding the rows before it
    std::size_t sitesNotChecked = 0;   // of the sites before it
    int deathsAtNextSite = 0;          // tasks that ended without a word while it was next
    bool operator==(const ResumePoint&) const = default;
};

// Where a task continues, from the journal and the size FILE.part has now (rows past it were
// lost with the machine). None when the journal is of another run or no journal at all.
std::optional<ResumePoint> ResumeFrom(std::string_view journal, const RunIdentity& run,
                                      unsigned long long partBytes);

}  // namespace kestrova::batch
