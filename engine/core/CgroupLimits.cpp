/*
 * Works out the memory and CPU limits by matching this process's groups with the mounted
 * hierarchies, then reading the limit files from its own group up to each mount. ReadCgroupLimits
 * drives this: the two /proc files are parsed first, CgroupFolders joins them into folders, and
 * KeepLeast folds each figure into the result. Nothing is reported as an error: a file that cannot
 * be opened reads as empty text, which parses to no limit. The parsers take plain text and touch
 * no files.
 */
#include "engine/core/CgroupLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace kestrova {
namespace {

// v1 shows "no limit" as the largest figure it can hold, rounded to a page.
constexpr unsigned long long kNoMemoryLimitFrom = 1ULL << 62;

// Empty parts are kept: "a,,b" gives three, and empty text gives one empty part, not none. The
// parts point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// The whole trimmed text must be one number. "max", empty text, "12x" and a figure too large for
// the type all give none. "-1" is none for an unsigned type but -1 for a signed one, so callers
// with signed types must check the sign.
template <typename Number>
std::optional<Number> NumberIn(std::string_view text) {
    text = Trimmed(text);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes blanks, tabs, line breaks and backslashes in paths as octal escapes.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            // Three octal digits make one byte: "\040" is 0*64 + 4*8 + 0 = 32, a blank. An
            // incomplete escape is copied as it stands.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            // Together with the loop's own step this passes the four characters of the escape.
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Reads until the end of the stream instead of asking for a size, since files under /proc report a
// size of 0.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool HasController(const std::vector<std::string>& controllers, const std::string& controller) {
    return std::find(controllers.begin(), controllers.end(), controller) != controllers.end();
}

// None stands for "no limit", so it never replaces a figure already found.
template <typename Value>
void KeepLeast(std::optional<Value>& least, std::optional<Value> value) {
    if (value && (!least || *value < *least)) least = value;
}

}  // namespace

std::vector<CgroupMount> ParseCgroupMounts(std::string_view mountinfo) {
    std::vector<CgroupMount> mounts;
    for (const std::string_view line : Split(mountinfo, '\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super
        const std::vector<std::string_view> fields = Split(line, ' ');
        // The number of optional fields varies, so what follows them is found from the dash, and
        // what precedes them by its position. In "36 25 0:31 / /sys/fs/cgroup/memory rw - cgroup
        // cgroup rw,memory" field 3 is the root "/", field 4 the mount point, dash[1] the type and
        // dash[3] "rw,memory".
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // The four counted from the dash are the dash itself, type, source and super options; this
        // keeps dash[3] in range. The empty line after the last line break is dropped here too.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        if (type != "cgroup" && type != "cgroup2") continue;
        CgroupMount mount{Unescaped(fields[4]), Unescaped(fields[3]), type == "cgroup2", {}};
        if (!mount.unified) {
            // v1 names its controllers among the super options. Others such as "rw" enter the list
            // as well, but match no controller that is looked up.
            for (const std::string_view option : Split(dash[3], ','))
                mount.controllers.emplace_back(option);
        }
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::vector<CgroupMembership> ParseProcCgroup(std::string_view text) {
    std::vector<CgroupMembership> memberships;
    for (const std::string_view line : Split(text, '\n')) {
        const size_t first = line.find(':');
        // Only the first two colons separate fields, so a path may hold colons of its own.
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        CgroupMembership membership;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // Splitting empty text would give one empty name. The list must stay empty for v2's
        // "0::/a/b", as CgroupFolders knows the v2 entry by that.
        if (!controllers.empty()) {
            for (const std::string_view name : Split(controllers, ','))
                membership.controllers.emplace_back(name);
        }
        membership.path = line.substr(second + 1);
        memberships.push_back(std::move(membership));
    }
    return memberships;
}

std::vector<std::string> CgroupFolders(const std::vector<CgroupMount>& mounts,
                                       const std::vector<CgroupMembership>& memberships,
                                       const std::string& controller) {
    const bool unified = controller.empty();
    const auto membership =
        std::find_if(memberships.begin(), memberships.end(), [&](const CgroupMembership& m) {
            return unified ? m.controllers.empty() : HasController(m.controllers, controller);
        });
    const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const CgroupMount& m) {
        return unified ? m.unified : !m.unified && HasController(m.controllers, controller);
    });
    // Where a controller has no v1 hierarchy, as on a machine with v2 alone, no folders come back
    // and the caller's loop does nothing.
    if (membership == memberships.end() || mount == mounts.end()) return {};

    // The group's path below the group the mount shows; a group outside it (another
    // namespace's) leaves only the mount's own folder to go by.
    std::string below;
    // With "/" made empty, every absolute path starts with the root. For root "/pod/x", path
    // "/pod/x/job" leaves "/job", while "/pod/xy" is not taken as below it, because the character
    // after the prefix must be a slash.
    const std::string root = mount->root == "/" ? "" : mount->root;
    const std::string& path = membership->path;
    if (path.rfind(root, 0) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
        below = path.substr(root.size());
    if (below.find("/..") != std::string::npos) below.clear();
    while (!below.empty() && below.back() == '/') below.pop_back();

    std::vector<std::string> folders;
    // `below` is empty or starts with a slash, so each cut finds one and the loop ends. With the
    // mount at /sys/fs/cgroup and `below` "/a/b", the folders end in /a/b, then /a, then the mount
    // itself.
    for (;;) {
        folders.push_back(mount->mountPoint + below);
        if (below.empty()) return folders;
        below.resize(below.rfind('/'));
    }
}

std::optional<unsigned long long> ParseMemoryLimit(std::string_view text) {
    const std::optional<unsigned long long> bytes = NumberIn<unsigned long long>(text);
    if (!bytes || *bytes >= kNoMemoryLimitFrom) return std::nullopt;
    return bytes;
}

std::optional<double> ParseCpuMax(std::string_view text) {
    const std::vector<std::string_view> fields = Split(Trimmed(text), ' ');
    if (fields.size() != 2) return std::nullopt;
    return ParseCpuQuota(fields[0], fields[1]);
}

std::optional<double> ParseCpuQuota(std::string_view quotaText, std::string_view periodText) {
    const std::optional<long long> quota = NumberIn<long long>(quotaText);
    const std::optional<long long> period = NumberIn<long long>(periodText);
    // Drops v1's quota of -1, which means no limit, and keeps a period of 0 from being divided by.
    // A quota of 150000 over a period of 100000 gives 1.5 cores.
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

CgroupLimits ReadCgroupLimits(const std::string& fileSystemRoot) {
    const std::vector<CgroupMount> mounts =
        ParseCgroupMounts(ReadFile(fileSystemRoot + "/proc/self/mountinfo"));
    const std::vector<CgroupMembership> memberships =
        ParseProcCgroup(ReadFile(fileSystemRoot + "/proc/self/cgroup"));
    const auto folders = [&](const std::string& controller) {
        std::vector<std::string> found = CgroupFolders(mounts, memberships, controller);
        for (std::string& folder : found) folder.insert(0, fileSystemRoot);
        return found;
    };
    // The v2 and v1 hierarchies are all read into the same result, because a machine may mount
    // both, with some controllers in each. The order does not matter, as the least figure wins.
    CgroupLimits limits;
    for (const std::string& folder : folders("")) {
        KeepLeast(limits.memoryBytes, ParseMemoryLimit(ReadFile(folder + "/memory.max")));
        KeepLeast(limits.cpus, ParseCpuMax(ReadFile(folder + "/cpu.max")));
    }
    for (const std::string& folder : folders("memory")) {
        KeepLeast(limits.memoryBytes,
                  ParseMemoryLimit(ReadFile(folder + "/memory.limit_in_bytes")));
    }
    for (const std::string& folder : folders("cpu")) {
        KeepLeast(limits.cpus, ParseCpuQuota(ReadFile(folder + "/cpu.cfs_quota_us"),
                                             ReadFile(folder + "/cpu.cfs_period_us")));
    }
    return limits;
}

int CoresOfQuota(double cpus) { return std::max(1, static_cast<int>(std::ceil(cpus - 1e-9))); }

}  // namespace kestrova
