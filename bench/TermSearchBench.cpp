// The work of one completed page: which of T terms occur in a page text of S bytes, against one
// std::string::find per term.

#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "check/core/TermSearch.h"

namespace {

// Markup-like text and terms of words that occur in it now and then.
struct Workload {
    std::string page;
    kestrova::LineList terms;

    Workload(int termCount, size_t pageBytes) {
        std::mt19937 random(7);
        const auto word = [&](int length) {
            std::string w(static_cast<size_t>(length), ' ');
            for (char& c : w) c = static_cast<char>('a' + random() % 26);
            return w;
        };
        while (page.size() < pageBytes) {
            page += "<div class=\"" + word(6) + "\"><a href=\"/" + word(8) + "\">" + word(5) + " " +
                    word(7) + "</a></div>\n";
        }
        page.resize(pageBytes);
        for (int i = 0; i < termCount; ++i) {
            // Half the terms are taken from the page, half are made up.
            if (i % 2 == 0) {
                const size_t at = random() % (page.size() - 20);
                terms.push_back(page.substr(at, 6 + random() % 10));
            } else {
                terms.push_back(word(6 + static_cast<int>(random() % 10)));
            }
        }
    }
};

const Workload& WorkloadFor(int terms, int kilobytes) {
    static std::map<std::pair<int, int>, Workload> cache;
    const auto key = std::make_pair(terms, kilobytes);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, Workload(terms, static_cast<size_t>(kilobytes) * 1024)).first;
    return found->second;
}

void OnePass(benchmark::State& state) {
    const Workload& w =
        WorkloadFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(kestrova::FindTerms(w.terms, w.page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.page.size()));
}

void FindPerTerm(benchmark::State& state) {
    const Workload& w =
        WorkloadFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        std::vector<bool> found(w.terms.size());
        for (size_t i = 0; i < w.terms.size(); ++i) {
            found[i] = !w.terms[i].empty() && w.page.find(w.terms[i]) != std::string::npos;
        }
        benchmark::DoNotOptimize(found);
    }
}

void Args(benchmark::internal::Benchmark* b) {
    b->Args({20, 200})->Args({1000, 4096})->Args({10000, 4096})->Unit(benchmark::kMillisecond);
}

BENCHMARK(OnePass)->Apply(Args);
BENCHMARK(FindPerTerm)->Apply(Args)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
