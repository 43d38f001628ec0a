// SPDX-License-Identifier: MIT
// Large inputs of NUL bytes that take no room on the disk, and the check
// that an output is such an input, whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

// Makes path a file of size NUL bytes, all of them a hole.
inline bool make_sparse(const std::string &path, off_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return truncate(path.c_str(), size) == 0;
}

// Whether the file at path holds count NUL bytes and then exactly tail,
// read a piece at a time so that a 2 GiB file needs no 2 GiB of memory.
inline testing::AssertionResult holds_nuls_then(const std::string &path, off_t count,
                                                std::string_view tail)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return testing::AssertionFailure() << "cannot open " << path;
    std::vector<char> piece(1 << 20);
    std::string rest;
    off_t nuls = 0;
    for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
        auto end = piece.begin() + static_cast<std::ptrdiff_t>(n);
        auto other = rest.empty()
                         ? std::find_if(piece.begin(), end, [](char c) { return c != '\0'; })
                         : piece.begin();
        nuls += other - piece.begin();
        rest.append(other, end);
        if (rest.size() > tail.size())
            break;
    }
    std::fclose(file);
    if (nuls != count || rest != tail)
        return testing::AssertionFailure() << path << " starts with " << nuls << " NUL bytes, not "
                                           << count << ", or ends otherwise";
    return testing::AssertionSuccess();
}
