#pragma once
// A folder of the user's own that no one else can swap, replace or fill: what the engine's
// sockets and the sandbox's files may live in, and what may be run from.

#include <sys/types.h>

#include <string>

namespace kestrova {

// Why no one but root and `uid` can change what the path leads to, or empty when that holds:
// after its links are resolved, every folder on it belongs to root or to `uid` and may be
// written by others only with the sticky bit (as /tmp), so no entry on it can be renamed,
// removed or replaced by another user.
std::string WhyOthersCanChange(const std::string& path, uid_t uid);

struct OwnFolder {
    std::string path;   // the folder, when it could be had
    std::string error;  // why not, otherwise
};

// The folder `name` inside `parent`, made if it is missing: a real folder (not a link) that
// belongs to the effective user and only the user may enter (mode 0700, set if it was wider).
// The whole path is checked as WhyOthersCanChange does.
OwnFolder MakeOwnFolder(const std::string& parent, const std::string& name);

}  // namespace kestrova
