#pragma once
// The sandbox launcher's (bubblewrap's) options, as a program run as root hands what the
// launcher runs to another user once the sandbox is set up: the launcher makes every folder
// above a path it mounts or makes open to no one but root (mode 0700), which the user could not
// enter. So before each option that makes a path, each folder above the path is made first,
// open for all to enter (0755): an option that makes a folder that is there already changes
// nothing, and none is made in a place the launcher would not have made one. Nothing here
// allocates: it runs between a fork and an exec too.

#include <cstddef>
#include <string_view>

namespace kestrova {

// An argument list and the texts made for it, in storage of its own.
class FixedArguments {
public:
    static constexpr int kMostArguments = 4096;
    static constexpr std::size_t kMostBytes = 64 * 1024;

    void Add(const char* argument);
    void Clear() {
        count_ = 0;
        used_ = 0;
        full_ = false;
    }
    // A copy of `text` that lives as long as the list; null when there is no room.
    const char* Copy(std::string_view text);
    // The arguments, null-terminated; null when they did not fit.
    char* const* Done();
    int Count() const { return count_; }

private:
    char* items_[kMostArguments + 1] = {};
    int count_ = 0;
    char bytes_[kMostBytes] = {};
    std::size_t used_ = 0;
    bool full_ = false;
};

// Adds the launcher options `options[0..count)` to `out`, each path-making one preceded by
// "--perms 0755 --dir" for every folder above its path. A "-try" option whose source `exists`
// says is missing is passed on alone (the launcher skips it). False, with `out` in no state to
// use, when an option is not one the launcher has, takes more values than are left, or reads
// options of its own from elsewhere ("--args").
bool AddWithFoldersOpen(char* const* options, int count, bool (*exists)(const char* path),
                        FixedArguments& out);

}  // namespace kestrova
