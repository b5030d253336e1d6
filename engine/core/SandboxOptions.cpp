#include "engine/core/SandboxOptions.h"

#include <cstring>

namespace kestrova {
namespace {

struct Option {
    const char* name;
    int values;
    bool makesPath;     // its last value is a path in the sandbox, whose folders the launcher makes
    bool mayNotExist;   // skipped by the launcher when its first value, a host path, is missing
    bool modifiesNext;  // applies to the option after it
};

// bubblewrap 0.12's options.
constexpr Option kOptions[] = {
    {"--unshare-all", 0, false, false, false},
    {"--share-net", 0, false, false, false},
    {"--unshare-user", 0, false, false, false},
    {"--unshare-user-try", 0, false, false, false},
    {"--unshare-ipc", 0, false, false, false},
    {"--unshare-pid", 0, false, false, false},
    {"--unshare-net", 0, false, false, false},
    {"--unshare-uts", 0, false, false, false},
    {"--unshare-cgroup", 0, false, false, false},
    {"--unshare-cgroup-try", 0, false, false, false},
    {"--disable-userns", 0, false, false, false},
    {"--assert-userns-disabled", 0, false, false, false},
    {"--clearenv", 0, false, false, false},
    {"--new-session", 0, false, false, false},
    {"--die-with-parent", 0, false, false, false},
    {"--as-pid-1", 0, false, false, false},
    {"--level-prefix", 0, false, false, false},
    {"--argv0", 1, false, false, false},
    {"--userns", 1, false, false, false},
    {"--userns2", 1, false, false, false},
    {"--pidns", 1, false, false, false},
    {"--uid", 1, false, false, false},
    {"--gid", 1, false, false, false},
    {"--hostname", 1, false, false, false},
    {"--chdir", 1, false, false, false},
    {"--unsetenv", 1, false, false, false},
    {"--lock-file", 1, false, false, false},
    {"--sync-fd", 1, false, false, false},
    {"--remount-ro", 1, false, false, false},
    {"--exec-label", 1, false, false, false},
    {"--file-label", 1, false, false, false},
    {"--seccomp", 1, false, false, false},
    {"--add-seccomp-fd", 1, false, false, false},
    {"--block-fd", 1, false, false, false},
    {"--userns-block-fd", 1, false, false, false},
    {"--info-fd", 1, false, false, false},
    {"--json-status-fd", 1, false, false, false},
    {"--cap-add", 1, false, false, false},
    {"--cap-drop", 1, false, false, false},
    {"--perms", 1, false, false, true},
    {"--size", 1, false, false, true},
    {"--overlay-src", 1, false, false, true},
    {"--proc", 1, true, false, false},
    {"--dev", 1, true, false, false},
    {"--tmpfs", 1, true, false, false},
    {"--mqueue", 1, true, false, false},
    {"--dir", 1, true, false, false},
    {"--tmp-overlay", 1, true, false, false},
    {"--ro-overlay", 1, true, false, false},
    {"--setenv", 2, false, false, false},
    {"--chmod", 2, false, false, false},
    {"--bind", 2, true, false, false},
    {"--bind-try", 2, true, true, false},
    {"--dev-bind", 2, true, false, false},
    {"--dev-bind-try", 2, true, true, false},
    {"--ro-bind", 2, true, false, false},
    {"--ro-bind-try", 2, true, true, false},
    {"--bind-fd", 2, true, false, false},
    {"--ro-bind-fd", 2, true, false, false},
    {"--file", 2, true, false, false},
    {"--bind-data", 2, true, false, false},
    {"--ro-bind-data", 2, true, false, false},
    {"--symlink", 2, true, false, false},
    {"--overlay", 3, true, false, false},
};

const Option* Find(const char* name) {
    for (const Option& option : kOptions)
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// A path whose folders can be told from its text alone: absolute, without "." or "..".
bool Plain(std::string_view path) {
    if (!path.starts_with('/')) return false;
    for (std::size_t at = 0; at != std::string_view::npos; at = path.find('/', at + 1)) {
        const std::string_view part = path.substr(at + 1, path.find('/', at + 1) - at - 1);
        if (part == "." || part == "..") return false;
    }
    return true;
}

bool AddFoldersAbove(std::string_view path, FixedArguments& out) {
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (slash + 1 == path.size()) break;  // the path itself, written with a final slash
        if (path[slash - 1] == '/') continue;
        const char* folder = out.Copy(path.substr(0, slash));
        if (folder == nullptr) return false;
        for (const char* argument : {"--perms", "0755", "--dir", folder}) out.Add(argument);
    }
    return true;
}

}  // namespace

void FixedArguments::Add(const char* argument) {
    if (count_ < kMostArguments) {
        items_[count_++] = const_cast<char*>(argument);
    } else {
        full_ = true;
    }
}

const char* FixedArguments::Copy(std::string_view text) {
    if (kMostBytes - used_ < text.size() + 1) {
        full_ = true;
        return nullptr;
    }
    char* copy = bytes_ + used_;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    used_ += text.size() + 1;
    return copy;
}

char* const* FixedArguments::Done() {
    items_[count_] = nullptr;
    return full_ ? nullptr : items_;
}

bool AddWithFoldersOpen(char* const* options, int count, bool (*exists)(const char* path),
                        FixedArguments& out) {
    int modifiers = -1;  // where options that apply to the next one began
    for (int at = 0; at < count;) {
        const Option* option = Find(options[at]);
        if (option == nullptr || at + option->values >= count) return false;
        const int next = at + 1 + option->values;
        if (option->modifiesNext) {
            if (modifiers < 0) modifiers = at;
            at = next;
            continue;
        }
        const std::string_view path = option->values > 0 ? options[next - 1] : "";
        const bool skipped = option->mayNotExist && !exists(options[at + 1]);
        if (option->makesPath && !skipped && Plain(path) && !AddFoldersAbove(path, out))
            return false;
        for (int i = modifiers < 0 ? at : modifiers; i < next; ++i) out.Add(options[i]);
        modifiers = -1;
        at = next;
    }
    for (int i = modifiers < 0 ? count : modifiers; i < count; ++i) out.Add(options[i]);
    return true;
}

}  // namespace kestrova
