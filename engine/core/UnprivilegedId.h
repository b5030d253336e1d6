#pragma once
// The user and group a program run as root hands the engine's processes to: an id that no
// account and no group of the machine is known by, so that it owns none of the host's files and
// no other program runs as it, and that the program's user namespace maps (a container's may
// map only the first 65536 ids, or fewer).

#include <functional>
#include <optional>
#include <string_view>

namespace kestrova {

// The highest id up to 65533 (below nobody's and the 16-bit -1) that both maps, given as the
// text of /proc/self/uid_map and gid_map ("inside outside count" lines), take and that `known`
// says no account or group has; of the 64 highest ids that both maps take, else none.
std::optional<unsigned> UnprivilegedId(std::string_view uidMap, std::string_view gidMap,
                                       const std::function<bool(unsigned id)>& known);

}  // namespace kestrova
