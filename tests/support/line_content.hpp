// SPDX-License-Identifier: MIT
// A content of any size that both programs print unchanged: lines of 99
// bytes and a line feed, all of one width, so hcat adds no fill.
#pragma once

#include <cstddef>
#include <string>

// Size bytes of such lines; a size that is not a multiple of 100 ends in a
// shorter line without its line feed, which hcat would fill and end.
inline std::string lines_of(std::size_t size)
{
    std::string content(size, '\n');
    for (std::size_t i = 0; i < size; ++i)
        if (i % 100 != 99)
            content[i] = static_cast<char>('a' + i % 26);
    return content;
}
