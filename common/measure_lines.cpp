// SPDX-License-Identifier: MIT
// Line count and widest line of a content, for the side-by-side layout.
#include "input_table.hpp"

#include <cstring>

LineCounts measure_lines(const unsigned char *data, std::int32_t length)
{
    LineCounts counts{0, 0};
    const unsigned char *start = data;
    const unsigned char *end = data + length;
    while (start < end) {
        const auto *feed = static_cast<const unsigned char *>(
            std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
        auto width = static_cast<std::int32_t>((feed != nullptr ? feed : end) - start);
        if (width > counts.width)
            counts.width = width;
        ++counts.lines;
        if (feed == nullptr)
            break;
        start = feed + 1;
    }
    return counts;
}
