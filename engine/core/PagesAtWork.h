#pragma once
// How many pages in flight may work at once. As many as the machine has cores while its cores
// are all busy; more, up to every page in flight, while some of them idle (pages waiting on far
// servers use little of a core). Decided from the machine's idle time, sampled as a run goes.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace kestrova {

// Time the machine's cores spent, summed since boot, in the kernel's ticks.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};

// From /proc/stat: the summary line ("cpu  user nice system idle iowait irq softirq steal ..."),
// or, where `cores` are given, the sum of those cores' own lines ("cpu3 ..."), each of them
// needed. Time stolen by a hypervisor is neither: it was never the machine's to use.
std::optional<CpuTimes> ParseCpuTimes(std::string_view procStat, const std::set<int>& cores = {});
// The cores this process may run on (a program held to some of the machine's cores by taskset
// or a container must not count the others' idle time as its own); none where that is unknown.
std::set<int> CoresOfThisProcess();
// How many cores this process can keep busy: those it may run on, or fewer where its control
// group's CPU quota (a container's, a pod's) allows less time than they have.
int CoresToKeepBusy();
// Those cores' times, now; none where /proc is not mounted.
std::optional<CpuTimes> ReadCpuTimes(const std::set<int>& cores);

class PagesAtWork {
public:
    // `least` while the cores are busy, `most` while they idle (least is kept within 1..most).
    PagesAtWork(int least, int most);

    int Allowed() const { return allowed_; }
    // Whether samples can move the count at all (not when the cores are as many as the pages).
    bool Adapts() const { return least_ < most_; }
    // The times summed since the last sample, and the most that may work now (the pages that may
    // be in flight, which it never passes, so that it does not climb while nothing uses it);
    // returns whether more pages may work now.
    bool OnSample(CpuTimes now, int ceiling);
    // The share of the time the cores idled between the last two samples, if known.
    std::optional<double> IdleShare() const { return idleShare_; }
    // The machine's times cannot be read: every page in flight may work.
    void OnNoSample();

private:
    const int least_;
    const int most_;
    int allowed_;
    std::optional<CpuTimes> last_;
    std::optional<double> idleShare_;
};

}  // namespace kestrova
