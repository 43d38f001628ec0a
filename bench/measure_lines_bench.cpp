// SPDX-License-Identifier: MIT
// Times measure_lines on 100 MB of text against the simplest bound on the
// same buffer: counting its line feeds with memchr.
#include "generate.hpp"
#include "input_table.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t TEXT_SIZE = 100'000'000;

// The benchmarks' text from a fixed seed, followed by the loader's sentinel
// line feed.
const std::vector<unsigned char> &text()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out(TEXT_SIZE + 1);
        Random random{88172645463325252ULL};
        make_text(random, TEXT_SIZE, out.data());
        out[TEXT_SIZE] = '\n';
        return out;
    }();
    return bytes;
}

void measure_lines_100mb(benchmark::State &state)
{
    const unsigned char *data = text().data();
    for ([[maybe_unused]] auto _ : state) {
        LineCounts counts = measure_lines(data, TEXT_SIZE);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(state.iterations() * TEXT_SIZE);
}

void memchr_count_100mb(benchmark::State &state)
{
    const unsigned char *data = text().data();
    for ([[maybe_unused]] auto _ : state) {
        std::int64_t feeds = 0;
        const unsigned char *p = data;
        const unsigned char *end = data + TEXT_SIZE;
        while (const void *feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++feeds;
            p = static_cast<const unsigned char *>(feed) + 1;
        }
        benchmark::DoNotOptimize(feeds);
    }
    state.SetBytesProcessed(state.iterations() * TEXT_SIZE);
}

} // namespace

BENCHMARK(measure_lines_100mb)->Unit(benchmark::kMillisecond);
BENCHMARK(memchr_count_100mb)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
