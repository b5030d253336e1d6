#include "engine/core/PagesAtWork.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <string>
#include <utility>

namespace kestrova {

namespace {

// Shares of the time sampled that the cores idled: above the first, one more page may work;
// below the second, one fewer. Apart, so that a count that fits is kept.
constexpr double kIdleToAdd = 0.15;
constexpr double kIdleToDrop = 0.05;

}  // namespace

std::optional<CpuTimes> ParseCpuTimes(std::string_view procStat) {
    constexpr std::string_view kSummary = "cpu ";
    if (!procStat.starts_with(kSummary)) return std::nullopt;
    procStat.remove_prefix(kSummary.size());
    // user nice system idle iowait irq softirq steal
    std::array<std::uint64_t, 8> fields{};
    for (std::uint64_t& field : fields) {
        while (procStat.starts_with(' ')) procStat.remove_prefix(1);
        const auto [end, error] =
            std::from_chars(procStat.data(), procStat.data() + procStat.size(), field);
        if (error != std::errc{}) return std::nullopt;
        procStat.remove_prefix(static_cast<std::size_t>(end - procStat.data()));
    }
    const auto [user, nice, system, idle, iowait, irq, softirq, steal] = fields;
    (void)steal;
    return CpuTimes{user + nice + system + irq + softirq, idle + iowait};
}

std::optional<CpuTimes> ReadCpuTimes() {
    std::ifstream procStat("/proc/stat");
    std::string summary;
    if (!std::getline(procStat, summary)) return std::nullopt;
    return ParseCpuTimes(summary);
}

PagesAtWork::PagesAtWork(int least, int most)
    : least_(std::clamp(least, 1, std::max(1, most))), most_(std::max(1, most)), allowed_(least_) {}

void PagesAtWork::OnNoSample() { allowed_ = most_; }

bool PagesAtWork::OnSample(CpuTimes now) {
    const std::optional<CpuTimes> before = std::exchange(last_, now);
    if (!before || now.busy < before->busy || now.idle < before->idle) return false;
    const std::uint64_t busy = now.busy - before->busy;
    const std::uint64_t idle = now.idle - before->idle;
    if (busy + idle == 0) return false;
    const double idleShare = static_cast<double>(idle) / static_cast<double>(busy + idle);
    const int allowedBefore = allowed_;
    if (idleShare >= kIdleToAdd) allowed_ = std::min(most_, allowed_ + 1);
    if (idleShare < kIdleToDrop) allowed_ = std::max(least_, allowed_ - 1);
    return allowed_ > allowedBefore;
}

}  // namespace kestrova
