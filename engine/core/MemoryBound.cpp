#include "engine/core/MemoryBound.h"

#include <algorithm>

namespace kestrova {

unsigned MemoryBoundMiB(std::optional<unsigned long long> machineBytes,
                        std::optional<unsigned long long> groupBytes) {
    // Where the machine's memory is unknown, the bound browsers' pages rarely pass.
    unsigned long long bound =
        machineBytes ? std::max<unsigned long long>(*machineBytes / 2 >> 20, 256) : 2048;
    if (groupBytes)
        bound = std::min(bound, std::max<unsigned long long>(*groupBytes / 2 >> 20, 16));
    if (bound >= 2048) bound -= bound % 1024;
    return static_cast<unsigned>(std::min<unsigned long long>(bound, 1u << 30));
}

}  // namespace kestrova
