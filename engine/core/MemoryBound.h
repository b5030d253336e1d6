#pragma once
// How much memory the engine's processes may hold, each and together: half of what the machine
// has, so that a large page that a browser reads (a 40 MiB document lays out in over 2 GiB) is
// read too, and in a control group with a memory limit (a container, a pod, a batch job) at most
// half of that limit, so that the group's own limit never ends the whole task before the
// engine's bound acts. Whole GiB from 2 GiB up, for the reason a user reads.

#include <optional>

namespace kestrova {

// `machineBytes`: the machine's memory, none where unknown; `groupBytes`: the control group's
// limit, none where it has none.
unsigned MemoryBoundMiB(std::optional<unsigned long long> machineBytes,
                        std::optional<unsigned long long> groupBytes);

}  // namespace kestrova
