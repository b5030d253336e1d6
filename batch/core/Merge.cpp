/*
 * Joins the outputs of a run's shards into one file with one header and a summary of its own.
 * MergeShards first checks the parts against their summaries and each other, gathering the reasons
 * to refuse, and creates the output only when there are none. MergedBytes then copies the rows in
 * shard order while hashing and counting them, and these figures go into the summary handed to
 * PublishOutput.
 */
#include "batch/core/Merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "batch/core/Journal.h"
#include "batch/core/ShardOutput.h"
#include "lists/core/LineFile.h"
#include "platform/core/Errors.h"
#include "platform/core/FileNames.h"
#include "platform/core/MessageText.h"

namespace kestrova::batch {
namespace {

struct Part {
    std::string file;
    Summary summary;
};

std::string NotWholeYet(const std::string& output) {
    return output + " is not whole yet (" + PartFileOf(output) +
           " is still being written, or its task ended before the end)";
}

// A part's summary, or the reason it cannot be merged.
std::optional<Summary> SummaryOfPart(const std::string& file, std::vector<std::string>& reasons) {
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (!exists) {
        reasons.push_back(::stat(PartFileOf(file).c_str(), &info) == 0 ? NotWholeYet(file)
                                                                       : file + " does not exist");
        return std::nullopt;
    }
    std::string text;
    try {
        text = ReadWholeFile(SummaryFileOf(file));
    } catch (const EFOpenError&) {
        reasons.push_back(file + " has no summary beside it (" + SummaryFileOf(file) +
                          "): it is no whole output of kestrova-batch --out");
        return std::nullopt;
    }
    try {
        Summary summary = ParseSummary(text, SummaryFileOf(file));
        unsigned long long bytes = 0;
        // FileHash runs first and sets bytes, which the second comparison relies on.
        if (FileHash(file, bytes) != summary.outputHash || bytes != summary.outputBytes) {
            reasons.push_back(file + " is partial, or changed since its summary was written");
            return std::nullopt;
        }
        return summary;
    } catch (const std::exception& error) {
        // A summary that cannot be parsed or a file that cannot be hashed becomes a reason like
        // the others, so that the remaining parts are still looked at.
        reasons.push_back(error.what());
        return std::nullopt;
    }
}

// The merged output's bytes as they are written, with their hash and count.
class MergedBytes {
public:
    // The descriptor stays the caller's, who closes it.
    explicit MergedBytes(int fd) : fd_(fd) {}
    void Add(std::string_view bytes) {
        // Hashed and counted in full before writing, as the loop below shortens bytes with each
        // partial write.
        hash_.Add(bytes);
        count_ += bytes.size();
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            // A write that returns 0 sets no errno, so it is reported as a full disk instead of
            // being tried for ever.
            if (put <= 0) {
                throw EnvironmentFailure("cannot write the merged output: " +
                                         SystemErrorText(put < 0 ? errno : ENOSPC));
            }
            bytes.remove_prefix(static_cast<size_t>(put));
        }
    }
    // A part's rows, after its header.
    void AddRowsOf(const std::string& file, size_t headerBytes) {
        const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            throw EnvironmentFailure("cannot read " + file + ": " + SystemErrorText(errno));
        std::string buffer(1 << 20, '\0');
        // Add can throw as well as the reads, and the descriptor has to be closed either way.
        try {
            // The header may span several reads, so skip counts what is still to be dropped: for
            // 40 bytes, reads of 25 and 100 drop 25, then 15, and the last 85 bytes go to Add.
            for (size_t skip = headerBytes;;) {
                const ssize_t got = ::read(from, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0)
                    throw EnvironmentFailure("cannot read " + file + ": " + SystemErrorText(errno));
                if (got == 0) break;
                std::string_view bytes(buffer.data(), static_cast<size_t>(got));
                const size_t skipped = std::min(skip, bytes.size());
                bytes.remove_prefix(skipped);
                skip -= skipped;
                Add(bytes);
            }
        } catch (...) {
            ::close(from);
            throw;
        }
        ::close(from);
    }
    std::string Hash() { return hash_.Hex(); }
    unsigned long long Count() const { return count_; }

private:
    const int fd_;
    Sha256 hash_;
    unsigned long long count_ = 0;
};

}  // namespace

// Returns the summary of the merged output. Throws MergeRefused with the reasons found, one a
// line, and the missing shards; the output is not touched until the checks have passed.
Summary MergeShards(const MergeOptions& options) {
    std::vector<std::string> reasons;
    std::vector<Part> parts;
    const std::set<std::string> given(options.parts.begin(), options.parts.end());
    for (const std::string& file : options.parts) {
        // What a glob over a folder of outputs catches beside them: their summaries and
        // journals, and the partial file of an output also given.
        if (file.ends_with(".summary") || file.ends_with(".journal")) continue;
        if (file.ends_with(".part")) {
            const std::string output = file.substr(0, file.size() - 5);
            // With out.tsv also given, out.tsv.part is passed over, as out.tsv is judged on its
            // own; without it, the partial file stands for an output that is not finished.
            if (!given.contains(output)) reasons.push_back(NotWholeYet(output));
            continue;
        }
        if (AbsoluteFileName(file) == AbsoluteFileName(options.out)) {
            reasons.push_back(file + " is the merge's own output");
            continue;
        }
        if (std::optional<Summary> summary = SummaryOfPart(file, reasons))
            parts.push_back({file, std::move(*summary)});
    }

    // The first part whole decides which lists and format the others must share.
    std::map<long long, const Part*> byShard;
    // byShard points into parts, which must not grow from here on.
    for (const Part& part : parts) {
        const RunIdentity& run = part.summary.run;
        const RunIdentity& first = parts.front().summary.run;
        // A part refused by this check or the next two does not enter byShard, so its shard is
        // listed as missing too, unless another part supplies it.
        if (run.shard.count != options.shards) {
            reasons.push_back(part.file + " is shard " + ShardText(run.shard) + ", not one of " +
                              std::to_string(options.shards));
            continue;
        }
        if (run.sitesHash != first.sitesHash || run.siteCount != first.siteCount ||
            run.termsHash != first.termsHash || run.termCount != first.termCount) {
            reasons.push_back(part.file + " is of other lists than " + parts.front().file);
            continue;
        }
        if (run.format != first.format) {
            reasons.push_back(part.file + " is in " + FormatName(run.format) + ", " +
                              parts.front().file + " in " + FormatName(first.format));
            continue;
        }
        // emplace keeps the first part of a shard. The same shard given twice with equal hashes is
        // accepted, and its rows go in once.
        const auto [at, added] = byShard.emplace(run.shard.index, &part);
        if (!added && at->second->summary.outputHash != part.summary.outputHash) {
            reasons.push_back(part.file + " and " + at->second->file + " are both shard " +
                              ShardText(run.shard) + ", with different rows");
        }
    }
    std::vector<long long> missing;
    // With 4 shards and parts 0, 1 and 3, missing holds 2. ParseCommandLine lets through no count
    // below 1, so when no part is usable shard 0 is missing and the merge is refused before
    // parts.front() is read below.
    for (long long index = 0; index < options.shards; ++index) {
        if (!byShard.contains(index)) missing.push_back(index);
    }
    if (!missing.empty()) reasons.push_back("shards missing: " + IndexList(missing));
    if (!reasons.empty()) {
        std::string text;
        for (const std::string& reason : reasons) text += (text.empty() ? "" : "\n") + reason;
        throw MergeRefused(text, IndexList(missing));
    }

    const RunIdentity& first = parts.front().summary.run;
    Summary merged;
    merged.run = first;
    // The result is described as a run in one piece: shard 0 of 1, over all the sites.
    merged.run.shard = {0, 1};
    merged.run.range = {0, first.siteCount};
    for (const auto& [index, part] : byShard) {
        merged.rows += part->summary.rows;
        merged.sitesNotChecked += part->summary.sitesNotChecked;
    }

    RefuseAllButAFile(options.out);
    const std::string partName = PartFileOf(options.out);
    const int out = ::open(partName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A file that cannot be created is bad input, while a write that fails later is an
    // EnvironmentFailure, which is worth retrying elsewhere.
    if (out < 0)
        throw BadInput(EFCreateError(AbsoluteFileName(partName), SystemErrorText(errno)).what());
    const std::string header = Header(first.format);
    // The merge writes no journal to go on from, so a failure in here removes the partial file
    // instead of keeping it.
    try {
        MergedBytes bytes(out);
        bytes.Add(header);
        // The map runs by shard index, so the rows come out in list order whatever the order of
        // the arguments. The parts share one format, so the same header length is cut from each.
        for (const auto& [index, part] : byShard) bytes.AddRowsOf(part->file, header.size());
        // Taken after the last Add, so that hash and count cover the header and all the rows.
        merged.outputHash = bytes.Hash();
        merged.outputBytes = bytes.Count();
        PublishOutput(out, options.out, merged);
    } catch (...) {
        ::close(out);
        ::unlink(partName.c_str());
        throw;
    }
    ::close(out);
    return merged;
}

}  // namespace kestrova::batch
