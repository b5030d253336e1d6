/*
 * Finds out whether other users could swap what a path leads to, and makes a folder that only its
 * user may enter. Paths are resolved first, then judged by owner and mode, and the first objection
 * comes back as text, empty when there is none. MakeOwnFolder needs the parent to pass before it
 * creates anything, then judges the folder itself through an open descriptor.
 */
#include "engine/core/OwnFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrova {
namespace {

std::string Resolved(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    // Empty on failure, with errno still set for the caller's message.
    return real != nullptr ? std::string(real.get()) : std::string();
}

std::string WhyFolderIsNotKept(const struct stat& info, const std::string& folder, uid_t uid) {
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    if (info.st_uid != 0 && info.st_uid != uid) return folder + " belongs to another user";
    // The sticky bit keeps users from renaming or removing entries they do not own, so mode 1777
    // passes and 0777 does not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return folder + " may be changed by other users";
    return {};
}

}  // namespace

std::string WhyOthersCanChange(const std::string& path, uid_t uid) {
    const std::string real = Resolved(path);
    if (real.empty()) return path + ": " + std::strerror(errno);
    // From the root down: each folder guards the names in it.
    for (std::size_t end = 0; end != std::string::npos;) {
        end = real.find('/', end + 1);
        const std::string folder = end == std::string::npos ? real : real.substr(0, end);
        const std::string shown = folder.empty() ? "/" : folder;
        struct stat info {};
        // The path is already resolved, so a link met here was put there since; lstat shows the
        // link itself, which is refused as no folder.
        if (::lstat(shown.c_str(), &info) != 0) return shown + ": " + std::strerror(errno);
        if (std::string why = WhyFolderIsNotKept(info, shown, uid); !why.empty()) return why;
    }
    return {};
}

OwnFolder MakeOwnFolder(const std::string& parent, const std::string& name) {
    const uid_t uid = ::geteuid();
    if (std::string why = WhyOthersCanChange(parent, uid); !why.empty()) return {{}, why};
    const std::string path = Resolved(parent) + "/" + name;
    // A folder that already exists is accepted for now and judged below like a new one.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {{}, path + ": " + std::strerror(errno)};
    }
    // Opened without following a link, and checked through what was opened: what another user
    // could have put there in the meantime is refused, never used.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {{}, path + ": " + std::strerror(errno)};
    struct stat info {};
    // Failures are collected here rather than returned, so that the descriptor is closed on each
    // of them.
    std::string error;
    if (::fstat(fd, &info) != 0) {
        error = path + ": " + std::strerror(errno);
    } else if (info.st_uid != uid) {
        // Stricter than for the parents: root's folder is refused too, unless root is the user.
        error = path + " belongs to another user";
    } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        error = path + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (!error.empty()) return {{}, error};
    return {path, {}};
}

}  // namespace kestrova
