#pragma once
// kestrova-batch merge: the outputs of all shards, in list order, as one file byte for byte equal
// to the output of one run over the whole list, beside its summary.

#include <string>
#include <utility>
#include <vector>

#include "batch/core/CommandLine.h"
#include "batch/core/ExitStatus.h"
#include "batch/core/Summary.h"

namespace kestrova::batch {

// The merge was refused and nothing written: every reason, one a line, and the shards to run
// (again) in the engines' syntax ("2,5"), empty when none is missing.
struct MergeRefused : BadInput {
    MergeRefused(const std::string& reasons, std::string missingShards)
        : BadInput(reasons), missing(std::move(missingShards)) {}
    std::string missing;
};

// Summaries and journals among `options.parts` (what a glob over the outputs' folder catches)
// are passed over. Throws MergeRefused while a shard is missing, partial or changed since it was
// made, or of other lists or another format than the others; EnvironmentFailure when the output
// cannot be written. Returns the merged output's summary.
Summary MergeShards(const MergeOptions& options);

}  // namespace kestrova::batch
