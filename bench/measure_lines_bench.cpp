// SPDX-License-Identifier: MIT
// Times measure_lines on 100 MB of text against the simplest bound on the
// same buffer: counting its line feeds with memchr.
#include "input_table.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t TEXT_SIZE = 100'000'000;

// Lines of 0-120 printable bytes from a fixed xorshift seed, followed by the
// loader's sentinel line feed.
const std::vector<unsigned char> &text()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out(TEXT_SIZE + 1);
        std::uint64_t state = 88172645463325252ULL;
        auto next = [&state] {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return state * 2685821657736338717ULL;
        };
        std::size_t at = 0;
        while (at < TEXT_SIZE) {
            std::uint64_t line = next() % 121;
            for (std::uint64_t k = 0; k < line && at < TEXT_SIZE; ++k)
                out[at++] = static_cast<unsigned char>(' ' + next() % 95);
            if (at < TEXT_SIZE)
                out[at++] = '\n';
        }
        out[TEXT_SIZE] = '\n';
        return out;
    }();
    return bytes;
}

void measure_lines_100mb(benchmark::State &state)
{
    const unsigned char *data = text().data();
    for (auto _ : state) {
        LineCounts counts = measure_lines(data, TEXT_SIZE);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(state.iterations() * TEXT_SIZE);
}

void memchr_count_100mb(benchmark::State &state)
{
    const unsigned char *data = text().data();
    for (auto _ : state) {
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
