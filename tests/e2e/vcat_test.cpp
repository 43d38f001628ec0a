// SPDX-License-Identifier: MIT
// vcat run end to end: its inputs' bytes in argument order, nothing added,
// and a long input through a pipe.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/line_content.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string a = "ab\nxyz\n";
const std::string b = "1\n22\n333\n4444";
const std::string binary = "a\r\n\0\x1a\nb\r\xff"s;

// Several chunks and a part of one; and two others over a chunk, unlike
// it, so that a buffer written over by the next one shows.
const std::string big = lines_of(3 * 65536 + 123);
const std::string over = std::string(65536, 'o') + "\n";
const std::string piped = std::string(2 * 65536 + 5, 'p');

TEST(Vcat, WritesInputsInArgumentOrderByteForByte)
{
    TempDir dir;
    dir.write("A", a);
    dir.write("B", b);
    dir.write("empty", "");
    dir.write("binary", binary);
    dir.write("big", big);
    dir.write("over", over);

    const struct {
        std::vector<std::string> operands;
        std::string input;
        std::string out;
    } cases[] = {
        {{}, "ignored", ""},
        {{"-"}, binary, binary},
        {{"-"}, "", ""},
        {{"B", "A"}, "", b + a},
        {{"A", "empty", "B"}, "", a + b},
        {{"A", "-", "A"}, "in", a + "in" + a},
        {{"-", "-"}, binary, binary + binary},
        {{"B", "A", "B"}, "", b + a + b},
        {{"binary", "big", "big"}, "", binary + big + big},
        {{"-"}, big, big},
        {{"big", "over", "-", "big"}, piped, big + over + piped + big},
        {{"-", "over", "big"}, piped, piped + over + big},
    };
    for (const auto &c : cases) {
        Invocation inv;
        inv.operands = c.operands;
        inv.input = c.input;
        inv.cwd = dir.path().string();
        Outcome outcome = run_program(Program::vcat, inv);
        EXPECT_EQ(difference(outcome.out, c.out), "") << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.status, 0) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(Vcat, CopiesALongPipeWhole)
{
    // Long enough that loading whose time grows with the square of the
    // input outlasts the minute that a child is given: under wine, a loader
    // that copied its buffer at every chunk took 56 s for 64 MiB.
    std::string input(std::size_t{96} << 20, '\0');
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i % 251);
    Invocation inv;
    inv.operands = {"-"};
    inv.input = input;
    Outcome outcome = run_program(Program::vcat, inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(difference(outcome.out, input), "");
}

} // namespace
