/*
 * Sets how many pages may work at once by how idle the cores were between two readings of
 * /proc/stat. ReadCpuTimes passes the file's text to ParseCpuTimes, which returns running totals
 * of busy and idle time. OnSample subtracts the totals kept from the call before and adjusts the
 * allowed count, so successive samples must cover the same cores. OnNoSample serves when there are
 * no totals to go by.
 */
#include "engine/core/PagesAtWork.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "engine/core/CgroupLimits.h"

namespace kestrova {

namespace {

// Shares of the time sampled that the cores idled: above the first, one more page may work;
// below the second, one fewer. Apart, so that a count that fits is kept.
constexpr double kIdleToAdd = 0.15;
constexpr double kIdleToDrop = 0.05;

}  // namespace

namespace {

// One line's fields after its name: user nice system idle iowait irq softirq steal.
std::optional<CpuTimes> ParseFields(std::string_view fieldsText) {
    std::array<std::uint64_t, 8> fields{};
    for (std::uint64_t& field : fields) {
        while (fieldsText.starts_with(' ')) fieldsText.remove_prefix(1);
        const auto [end, error] =
            std::from_chars(fieldsText.data(), fieldsText.data() + fieldsText.size(), field);
        // Fewer than eight numbers fails the whole line, so a short line is not counted as zeros.
        if (error != std::errc{}) return std::nullopt;
        fieldsText.remove_prefix(static_cast<std::size_t>(end - fieldsText.data()));
    }
    const auto [user, nice, system, idle, iowait, irq, softirq, steal] = fields;
    (void)steal;
    // Steal counts as neither busy nor idle: "10 0 5 80 5 0 0 7" gives busy 15 and idle 85.
    return CpuTimes{user + nice + system + irq + softirq, idle + iowait};
}

// The number of a core's own line ("cpu12 ..." gives 12); none for the summary or other lines.
std::optional<int> CoreOfLine(std::string_view line) {
    constexpr std::string_view kCpu = "cpu";
    if (!line.starts_with(kCpu)) return std::nullopt;
    int core = 0;
    const char* const first = line.data() + kCpu.size();
    const auto [end, error] = std::from_chars(first, line.data() + line.size(), core);
    // The summary line fails here, having no digit after "cpu". The space demanded after the
    // number is what lets ParseCpuTimes cut the line at its first space.
    if (error != std::errc{} || end == first || end == line.data() + line.size() || *end != ' ')
        return std::nullopt;
    return core;
}

}  // namespace

std::optional<CpuTimes> ParseCpuTimes(std::string_view procStat, const std::set<int>& cores) {
    if (cores.empty()) {
        constexpr std::string_view kSummary = "cpu ";
        if (!procStat.starts_with(kSummary)) return std::nullopt;
        const std::string_view line = procStat.substr(0, procStat.find('\n'));
        return ParseFields(line.substr(kSummary.size()));
    }
    CpuTimes sum;
    std::size_t found = 0;
    while (!procStat.empty()) {
        // Without a final newline, find gives npos, and the minimum makes the rest of the text the
        // last line.
        const std::size_t end = std::min(procStat.find('\n'), procStat.size());
        const std::string_view line = procStat.substr(0, end);
        procStat.remove_prefix(std::min(end + 1, procStat.size()));
        const std::optional<int> core = CoreOfLine(line);
        if (!core || !cores.contains(*core)) continue;
        const std::optional<CpuTimes> times = ParseFields(line.substr(line.find(' ')));
        if (!times) return std::nullopt;
        sum.busy += times->busy;
        sum.idle += times->idle;
        ++found;
    }
    // A core missing (gone offline): the sums would jump, so nothing to go by.
    if (found != cores.size()) return std::nullopt;
    return sum;
}

std::set<int> CoresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // On failure the empty set makes ParseCpuTimes fall back to the summary of the whole machine.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::set<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &set)) cores.insert(core);
    }
    return cores;
}

int CoresToKeepBusy() {
    const int cores = std::max<int>(1, static_cast<int>(CoresOfThisProcess().size()));
    const std::optional<double> quota = ReadCgroupLimits().cpus;
    return quota ? std::min(cores, CoresOfQuota(*quota)) : cores;
}

std::optional<CpuTimes> ReadCpuTimes(const std::set<int>& cores) {
    std::ifstream procStat("/proc/stat");
    // An unreadable file leaves the text empty, which parses to no value.
    const std::string text{std::istreambuf_iterator<char>(procStat), {}};
    return ParseCpuTimes(text, cores);
}

PagesAtWork::PagesAtWork(int least, int most)
    : least_(std::clamp(least, 1, std::max(1, most))), most_(std::max(1, most)), allowed_(least_) {}

void PagesAtWork::OnNoSample() { allowed_ = most_; }

bool PagesAtWork::OnSample(CpuTimes now, int ceiling) {
    // The new totals are kept before any early return, so a first sample or counters that ran
    // backwards still give the next call its baseline.
    const std::optional<CpuTimes> before = std::exchange(last_, now);
    idleShare_.reset();
    if (!before || now.busy < before->busy || now.idle < before->idle) return false;
    const std::uint64_t busy = now.busy - before->busy;
    const std::uint64_t idle = now.idle - before->idle;
    if (busy + idle == 0) return false;
    const double idleShare = static_cast<double>(idle) / static_cast<double>(busy + idle);
    idleShare_ = idleShare;
    const int allowedBefore = allowed_;
    const int most = std::clamp(ceiling, least_, most_);
    // A lowered ceiling takes effect at once, however far the count must fall; idleness moves it
    // by one. With 20 idle of 100, the share 0.2 turns 3 into 4 if the ceiling permits; 0.1 keeps
    // 3.
    allowed_ = std::min(allowed_, most);
    if (idleShare >= kIdleToAdd) allowed_ = std::min(most, allowed_ + 1);
    if (idleShare < kIdleToDrop) allowed_ = std::max(least_, allowed_ - 1);
    return allowed_ > allowedBefore;
}

}  // namespace kestrova
