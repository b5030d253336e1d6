// A task's control groups bound what the engine may take: the least memory and CPU limit on
// the way from its own group to the hierarchy's root, cgroup v2 or v1, in a container or not.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/core/CgroupLimits.h"
#include "support/TestFiles.h"

namespace kestrova {
namespace {

// A limit file holds one line of text, and each parser returns an empty optional when the text
// sets no limit, so "none" cannot be mistaken for a limit of zero bytes or cores.
TEST(BatchCgroupLimitsTest, LimitFilesSayALimitOrNone) {
    EXPECT_EQ(ParseMemoryLimit("536870912\n"), 536870912ULL);
    EXPECT_EQ(ParseMemoryLimit("max\n"), std::nullopt);
    EXPECT_EQ(ParseMemoryLimit("9223372036854771712\n"), std::nullopt);  // v1's "none"
    EXPECT_EQ(ParseMemoryLimit(""), std::nullopt);
    // cpu.max gives the quota and then the period, and the limit is their quotient: 150000 /
    // 100000 = 1.5 cores. A quota without its period gives no limit.
    EXPECT_EQ(ParseCpuMax("150000 100000\n"), 1.5);
    EXPECT_EQ(ParseCpuMax("max 100000\n"), std::nullopt);
    EXPECT_EQ(ParseCpuMax("150000"), std::nullopt);
    EXPECT_EQ(ParseCpuQuota("50000\n", "100000\n"), 0.5);
    EXPECT_EQ(ParseCpuQuota("-1\n", "100000\n"), std::nullopt);
    // Part of a core counts as a whole one: 0.5 becomes 1 and 2.1 becomes 3, while an exact 2.0
    // stays 2.
    EXPECT_EQ(CoresOfQuota(0.5), 1);
    EXPECT_EQ(CoresOfQuota(2.0), 2);
    EXPECT_EQ(CoresOfQuota(2.1), 3);
}

TEST(BatchCgroupLimitsTest, TheLeastLimitOnTheWayToTheRootHolds) {
    // In a mountinfo line the fourth field is the group that the mount shows as its root, the
    // fifth is the mount point, and the file system's type follows the lone dash.
    constexpr const char* kUnified = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    constexpr const char* kHybrid =
        "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
        "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
    // Keys of `files` have no leading slash: joining an absolute path to the temporary folder
    // would drop the folder and point at the machine's own /sys.
    struct Case {
        const char* what;
        const char* mountinfo;
        const char* cgroup;
        std::map<std::string, std::string> files;
        std::optional<unsigned long long> memory;
        std::optional<double> cpus;
    };
    // Memory and CPU are bounded separately, perhaps by different groups. In the batch step the
    // job's 1073741824 bytes beat the slice's 4294967296, while the only CPU quota is the slice's,
    // 200000 / 100000 = 2.0. In the container case the group's path equals the mount's root, so
    // its file lies directly at the mount point.
    const Case cases[] = {
        {"a pod: its group is the mount's root",
         kUnified,
         "0::/\n",
         {{"sys/fs/cgroup/memory.max", "536870912\n"},
          {"sys/fs/cgroup/cpu.max", "150000 100000\n"}},
         536870912ULL,
         1.5},
        {"a batch job's step: the job's limit and the slice's quota",
         kUnified,
         "0::/system.slice/job_7/step_0\n",
         {{"sys/fs/cgroup/system.slice/job_7/step_0/memory.max", "max\n"},
          {"sys/fs/cgroup/system.slice/job_7/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/system.slice/memory.max", "4294967296\n"},
          {"sys/fs/cgroup/system.slice/cpu.max", "200000 100000\n"},
          {"sys/fs/cgroup/system.slice/job_7/step_0/cpu.max", "max 100000\n"}},
         1073741824ULL,
         2.0},
        {"v1 beside an empty unified hierarchy",
         kHybrid,
         "9:name=systemd:/\n4:memory:/jobs/a\n1:cpu,cpuacct:/jobs/a\n0::/\n",
         {{"sys/fs/cgroup/memory/jobs/a/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "268435456\n"},
          {"sys/fs/cgroup/cpu,cpuacct/jobs/a/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/jobs/a/cpu.cfs_period_us", "100000\n"}},
         268435456ULL,
         0.5},
        {"v1 in a container: the mount shows the container's own group",
         "40 36 0:36 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
         "4:memory:/docker/abc\n",
         {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "134217728\n"}},
         134217728ULL,
         std::nullopt},
        {"a mount point with a blank in it",
         "30 1 0:26 / /run/my\\040groups rw - cgroup2 cgroup2 rw\n",
         "0::/a\n",
         {{"run/my groups/a/memory.max", "1048576\n"}},
         1048576ULL,
         std::nullopt},
        {"no limit anywhere", kUnified, "0::/user.slice\n", {}, std::nullopt, std::nullopt},
        {"no cgroup file system", "", "", {}, std::nullopt, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // A folder for each case, so that no limit file of an earlier case can lower a later
        // result.
        const TempFolder root;
        std::filesystem::create_directories(root.path() / "proc/self");
        WriteBytes(root.File("proc/self/mountinfo"), each.mountinfo);
        WriteBytes(root.File("proc/self/cgroup"), each.cgroup);
        for (const auto& [path, text] : each.files) {
            std::filesystem::create_directories((root.path() / path).parent_path());
            WriteBytes(root.File(path), text);
        }
        // The folder stands in for the file system's root, so the result does not depend on the
        // limits of the machine running the test.
        const CgroupLimits limits = ReadCgroupLimits(root.path().string());
        EXPECT_EQ(limits.memoryBytes, each.memory);
        EXPECT_EQ(limits.cpus, each.cpus);
    }
}

}  // namespace
}  // namespace kestrova
