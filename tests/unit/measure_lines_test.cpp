// SPDX-License-Identifier: MIT
// Line counts and widths of small contents, including the bytes that are
// not line feeds but look like line ends or padding.
#include "input_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

LineCounts measure(const std::string &content)
{
    return measure_lines(reinterpret_cast<const unsigned char *>(content.data()),
                         static_cast<std::int32_t>(content.size()));
}

struct Case {
    std::string content;
    std::int32_t lines;
    std::int32_t width;
};

TEST(MeasureLines, CountsLinesAndWidestLine)
{
    const Case cases[] = {
        {"", 0, 0},
        {"\n", 1, 0},
        {"\n\n", 2, 0},
        {"ab\nxyz\n", 2, 3},
        {"ab\nxyz", 2, 3},
        {"a\n\n", 2, 1},
        {"\na", 2, 1},
        {"p\n\nqq\n", 3, 2},
        {"ab\r\nxyz\r\n", 2, 4},
        {std::string("\t\0\xff\xe9\rz\n", 7), 1, 6},
        {"xyz\nab", 2, 3},
    };
    for (const Case &c : cases) {
        LineCounts counts = measure(c.content);
        EXPECT_EQ(counts.lines, c.lines) << '"' << c.content << '"';
        EXPECT_EQ(counts.width, c.width) << '"' << c.content << '"';
    }
}

TEST(MeasureLines, OneLineLongerThanAReadChunk)
{
    std::string line(3 * READ_CHUNK + 5, 'x');
    LineCounts counts = measure(line);
    EXPECT_EQ(counts.lines, 1);
    EXPECT_EQ(counts.width, 3 * READ_CHUNK + 5);
}

TEST(MeasureLines, IgnoresTheByteAfterTheContent)
{
    // The loader keeps a line feed after the content; measuring must stop
    // before it whatever it holds.
    const std::string buffer = "ab\nxyzQ";
    LineCounts counts = measure_lines(reinterpret_cast<const unsigned char *>(buffer.data()), 6);
    EXPECT_EQ(counts.lines, 2);
    EXPECT_EQ(counts.width, 3);
}

TEST(MeasureLines, FinalLineFeedEndsTheLastLineOnlyOnce)
{
    for (const std::string content : {"a", "ab\nxyz", "\nq"}) {
        LineCounts without = measure(content);
        LineCounts with = measure(content + "\n");
        LineCounts twice = measure(content + "\n\n");
        EXPECT_EQ(with.lines, without.lines) << content;
        EXPECT_EQ(with.width, without.width) << content;
        EXPECT_EQ(twice.lines, without.lines + 1) << content;
        EXPECT_EQ(twice.width, without.width) << content;
    }
}

} // namespace
