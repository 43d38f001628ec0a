// SPDX-License-Identifier: MIT
// Where two byte strings part: a short account for a failed comparison of
// outputs, instead of both of them whole.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

// Returns "" when got equals want; otherwise both sizes, the first byte at
// which they differ, and a few bytes of each from just before it.
inline std::string difference(const std::string &got, const std::string &want)
{
    if (got == want)
        return "";
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    constexpr std::size_t BEFORE = 8;
    constexpr std::size_t SHOWN = 24;
    std::size_t from = at > BEFORE ? at - BEFORE : 0;
    return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(at) + "; from byte " +
           std::to_string(from) + " got " + testing::PrintToString(got.substr(from, SHOWN)) +
           ", expected " + testing::PrintToString(want.substr(from, SHOWN));
}
