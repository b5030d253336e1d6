#pragma once
// The small file beside a whole output, FILE.summary: which lists it is of (their hashes), which
// shard, in which format, its counts, and the hash of the output itself, so that a merge can
// tell an output that is whole and of the same lists from one that is partial, changed, or of
// other lists.

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "batch/core/RowFormat.h"
#include "batch/core/Shard.h"
#include "platform/core/LineList.h"

namespace kestrova::batch {

// SHA-256 as lowercase hex, fed in pieces.
class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();
    void Add(std::string_view bytes);
    std::string Hex();

private:
    GChecksum* checksum_;
};

// The hash of a list's entries as read (each followed by CR LF, as the list's file is written):
// the same list gives the same hash whatever line breaks its file used.
std::string ListHash(const LineList& entries);
// The hash of a file's bytes; throws EFOpenError when it cannot be read.
std::string FileHash(const std::string& fileName, unsigned long long& bytes);

// What an output answers: these lists, this shard, in this format.
struct RunIdentity {
    std::string sitesHash;
    std::size_t siteCount = 0;
    std::string termsHash;
    std::size_t termCount = 0;
    Shard shard;
    SiteRange range;
    Format format = Format::Tsv;

    bool operator==(const RunIdentity&) const = default;
    // "sites <count> <hash> terms <count> <hash> shard <I/N> range <first> <end> format <name>"
    std::string Text() const;
};
// Throws BadInput naming `name` when the text is none.
RunIdentity ParseRunIdentity(std::string_view text, const std::string& name);

struct Summary {
    RunIdentity run;
    std::size_t rows = 0;
    std::size_t sitesNotChecked = 0;
    std::string outputHash;
    unsigned long long outputBytes = 0;

    bool operator==(const Summary&) const = default;
};

std::string SummaryText(const Summary& summary);
// Throws BadInput naming `name` when the text is no summary.
Summary ParseSummary(std::string_view text, const std::string& name);

inline std::string SummaryFileOf(const std::string& output) { return output + ".summary"; }

}  // namespace kestrova::batch
