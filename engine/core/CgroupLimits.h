#pragma once
// The memory and CPU limits of the control groups this process runs in (a container, a
// Kubernetes pod, a Slurm job's step, a systemd slice), from cgroup v2's memory.max and cpu.max
// or v1's memory.limit_in_bytes and cpu.cfs_quota_us. A limit set on a group higher up holds
// for every group below it, so the least one on the way to the hierarchy's root counts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct CgroupLimits {
    std::optional<unsigned long long> memoryBytes;  // none where memory is not limited
    std::optional<double> cpus;                     // the CPU time allowed, in cores
};

// One cgroup hierarchy as /proc/self/mountinfo shows it mounted.
struct CgroupMount {
    std::string mountPoint;                // where it is mounted
    std::string root;                      // the group shown at the mount point
    bool unified = false;                  // cgroup v2
    std::vector<std::string> controllers;  // of a v1 hierarchy: "memory", "cpu", ...
};
std::vector<CgroupMount> ParseCgroupMounts(std::string_view mountinfo);

// This process's group in one hierarchy, as /proc/self/cgroup has it ("4:memory:/a/b",
// "0::/a/b"); `controllers` is empty for v2.
struct CgroupMembership {
    std::vector<std::string> controllers;
    std::string path;
};
std::vector<CgroupMembership> ParseProcCgroup(std::string_view text);

// The folders whose limits hold for this process for a v1 controller ("memory", "cpu"), or
// for v2 when `controller` is empty: its own group's first, then each parent's up to the mount.
std::vector<std::string> CgroupFolders(const std::vector<CgroupMount>& mounts,
                                       const std::vector<CgroupMembership>& memberships,
                                       const std::string& controller);

// The contents of one limit file; none where it says there is no limit (v2's "max", v1's
// "-1" or a figure beyond any machine's memory) or cannot be read.
std::optional<unsigned long long> ParseMemoryLimit(std::string_view text);
// cpu.max: "<quota> <period>" in microseconds, or "max <period>".
std::optional<double> ParseCpuMax(std::string_view text);
// v1: cpu.cfs_quota_us and cpu.cfs_period_us.
std::optional<double> ParseCpuQuota(std::string_view quotaText, std::string_view periodText);

// The limits holding for this process, read below `fileSystemRoot` ("" for the real one; tests
// give a folder that holds proc/self/{cgroup,mountinfo} and the groups' files).
CgroupLimits ReadCgroupLimits(const std::string& fileSystemRoot = "");

// How many cores a CPU quota lets a process keep busy: the quota rounded up, at least one.
int CoresOfQuota(double cpus);

}  // namespace kestrova
