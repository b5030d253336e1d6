// Reading and writing a line file of a million entries, against a raw read and write of the
// same bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "lists/core/LineFile.h"

namespace {

// All four benchmarks share this one path, so each run overwrites what the one before it left
// there.
const std::string& FileName() {
    static const std::string name =
        (std::filesystem::temp_directory_path() / "kestrova-bench-lines.txt").string();
    return name;
}

// Built on the first call and kept until the process ends. Entries run from 31 bytes (i = 0) to 36
// (i = 999999), so no two are equal.
const kestrova::LineList& Entries() {
    static const kestrova::LineList entries = [] {
        kestrova::LineList e;
        for (int i = 0; i < 1'000'000; ++i)
            e.push_back("https://www.site-" + std::to_string(i) + ".example.org/");
        return e;
    }();
    return entries;
}

void WriteLines(benchmark::State& state) {
    for (auto _ : state) kestrova::WriteLineFile(FileName(), Entries());
}

void ReadLines(benchmark::State& state) {
    // Written outside the timed loop, so reading also works when a filter runs this benchmark
    // alone.
    kestrova::WriteLineFile(FileName(), Entries());
    for (auto _ : state) benchmark::DoNotOptimize(kestrova::ReadLineFile(FileName()));
}

// The same bytes written with one write and made durable, as the list writer makes them.
void RawWrite(benchmark::State& state) {
    // Joined before the loop, so only the system calls are timed.
    const std::string bytes = kestrova::JoinLines(Entries());
    for (auto _ : state) {
        const int fd = ::open(FileName().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
    }
}

void RawRead(benchmark::State& state) {
    kestrova::WriteLineFile(FileName(), Entries());
    const auto size = std::filesystem::file_size(FileName());
    for (auto _ : state) {
        // A fresh zero-filled buffer each pass, so its allocation and clearing count in the time.
        std::string bytes(size, '\0');
        const int fd = ::open(FileName().c_str(), O_RDONLY);
        benchmark::DoNotOptimize(::read(fd, bytes.data(), bytes.size()));
        ::close(fd);
        benchmark::DoNotOptimize(bytes);
    }
}

// Wall time, because waiting for the disk in fsync uses hardly any processor time and would
// otherwise be missed.
BENCHMARK(WriteLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
