#pragma once
// kestrova-batch's command line:
//   kestrova-batch [options] SITES TERMS
//   kestrova-batch merge --shards N --out FILE PARTS...

#include <optional>
#include <string>
#include <vector>

#include "batch/core/RowFormat.h"
#include "engine/core/PageLife.h"

namespace kestrova::batch {

struct RunOptions {
    std::string sitesFile;
    std::string termsFile;
    std::optional<std::string> out;  // standard output when none
    Format format = Format::Tsv;
    std::optional<std::string> shard;
    std::optional<long long> shards;
    bool resume = false;
    std::optional<std::string> recheck;
    std::optional<std::string> changes;
    std::optional<int> inFlight;  // the window's count when none
    Deadlines deadlines;          // the window's unless given
    bool quiet = false;
    bool strict = false;
};

struct MergeOptions {
    long long shards = 0;
    std::string out;
    std::vector<std::string> parts;
};

struct Command {
    enum class Kind { Run, Merge, Help };
    Kind kind = Kind::Run;
    RunOptions run;
    MergeOptions merge;
};

// The arguments after the program's name. Throws BadInput for bad usage.
Command ParseCommandLine(const std::vector<std::string>& arguments);

// What --help prints.
std::string UsageText();

}  // namespace kestrova::batch
