// SPDX-License-Identifier: MIT
// The benchmarks' reproducible text: a small random generator and the lines
// made from it, the same bytes on every machine for a given seed.
#pragma once

#include <cstddef>
#include <cstdint>

// xorshift64*: small, fast and the same everywhere. The state must not be 0.
struct Random {
    std::uint64_t state;
};

inline std::uint64_t next(Random &random)
{
    random.state ^= random.state >> 12;
    random.state ^= random.state << 25;
    random.state ^= random.state >> 27;
    return random.state * 2685821657736338717ULL;
}

inline std::uint64_t below(Random &random, std::uint64_t bound)
{
    return next(random) % bound;
}

inline constexpr std::uint64_t MAX_LINE = 120;

// Fills out[0 .. size) with lines of 0 .. MAX_LINE printable bytes, each
// ended by a line feed; the last line is cut where size ends.
inline void make_text(Random &random, std::size_t size, unsigned char *out)
{
    std::size_t at = 0;
    while (at < size) {
        std::uint64_t line = below(random, MAX_LINE + 1);
        for (std::uint64_t k = 0; k < line && at < size; ++k)
            out[at++] = static_cast<unsigned char>(' ' + below(random, 95));
        if (at < size)
            out[at++] = '\n';
    }
}
