// SPDX-License-Identifier: MIT
// hcat run end to end: the side-by-side table byte for byte.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/shared_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// At 70000 bytes this is longer than OUTPUT_BUFFER (65536), so the cell is printed in two pieces,
// 65536 and then 4464, and the blank cell below it is padded in the same two steps.
const std::string long_line(70000, 'x');

class Hcat : public SharedDir<Hcat> {
public:
    static void write_files(const TempDir &files)
    {
        files.write("A", "ab\nxyz\n");
        files.write("A-unended", "ab\nxyz");
        files.write("B", "1\n22\n333\n4444\n");
        files.write("empty", "");
        files.write("feeds", "\n\n");
        files.write("P", "p\n\nqq\n");
        files.write("crlf", "ab\r\nxyz\r\n");
        // The s suffix keeps the NUL inside the string; a plain literal would end after the tab.
        // The line is six bytes wide, each counting as one column.
        files.write("bytes", "\t\0\xff\xe9\rz\n"s);
        files.write("long", long_line);
    }

protected:
    static Outcome hcat(std::vector<std::string> operands, std::string input = {})
    {
        Invocation inv;
        inv.operands = std::move(operands);
        inv.input = std::move(input);
        return run_in_dir(Program::hcat, inv);
    }
};

struct Case {
    std::vector<std::string> operands;
    std::string input;
    std::string out;
};

// A cell is padded to its input's widest line, and an input that has run out still fills its
// column: A is 3 wide and B is 4, so their third row is three spaces and then "333 ".
TEST_F(Hcat, PrintsPaddedColumnsByteForByte)
{
    const std::string a_rows = "ab \nxyz\n";
    // A carriage return counts towards the width, so "ab\r" gets one space to match "xyz\r". An
    // empty input has width 0 and adds nothing to a row.
    const Case cases[] = {
        {{}, "ignored", ""},
        {{"A"}, "", a_rows},
        {{"A-unended"}, "", a_rows},
        {{"A", "B"}, "", "ab 1   \nxyz22  \n   333 \n   4444\n"},
        {{"B", "A"}, "", "1   ab \n22  xyz\n333    \n4444   \n"},
        {{"A", "empty", "B"}, "", "ab 1   \nxyz22  \n   333 \n   4444\n"},
        {{"empty", "empty"}, "", ""},
        {{"feeds"}, "", "\n\n"},
        {{"feeds", "A"}, "", a_rows},
        {{"P", "A"}, "", "p ab \n  xyz\nqq   \n"},
        {{"crlf", "A"}, "", "ab\r ab \nxyz\rxyz\n"},
        {{"bytes", "A"}, "", "\t\0\xff\xe9\rzab \n      xyz\n"s},
        {{"A", "B", "A"}, "", "ab 1   ab \nxyz22  xyz\n   333    \n   4444   \n"},
        {{"-", "-"}, "s1\ns22\n", "s1 s1 \ns22s22\n"},
        {{"A", "-", "A"}, "q\n", "ab qab \nxyz xyz\n"},
        {{"-"}, "a\r\n\0\x1a\n\xff"s, "a\r\n\0\x1a\n\xff \n"s},
        {{"-"}, "", ""},
        {{"long", "A"}, "", long_line + "ab \n" + std::string(long_line.size(), ' ') + "xyz\n"},
    };
    for (const Case &c : cases) {
        Outcome outcome = hcat(c.operands, c.input);
        EXPECT_EQ(difference(outcome.out, c.out), "") << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.status, 0) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

} // namespace
