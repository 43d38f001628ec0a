// SPDX-License-Identifier: MIT
// vcat run end to end: its inputs' bytes in argument order, nothing added,
// a long input through a pipe, and an output pipe read slowly or only
// after vcat has exited.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/line_content.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <sys/wait.h>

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

// The pages of the inputs that vcat hands to its output pipe stay the
// reader's after vcat has exited and given back its memory: an output that
// fits in the pipe is read only once vcat has ended, and a longer one
// slowly, so that its end is read after the exit. A twin's pages go twice.
TEST(Vcat, OutputPipeReadAfterTheExitGetsEveryByte)
{
    TempDir dir;
    dir.write("A", a);
    dir.write("over", over);
    const std::string mid = lines_of(500000);
    dir.write("mid", mid);
    const std::string large = lines_of(std::size_t{6} << 20);
    dir.write("large", large);
    const struct {
        std::vector<std::string> operands;
        std::string out;
        bool read_after_exit;
    } cases[] = {
        {{"over", "A", "over", "mid"}, over + a + over + mid, true},
        {{"large", "A", "mid", "large"}, large + a + mid + large, false},
    };
    for (const auto &c : cases) {
        const std::string label = testing::PrintToString(c.operands);
        Invocation inv;
        inv.operands = c.operands;
        inv.cwd = dir.path().string();
        bool exited = false;
        if (c.read_after_exit) {
            // Waits for the exit without reaping the child, which
            // run_program does.
            inv.started = [&exited](pid_t pid) {
                siginfo_t info{};
                for (int tries = 0; tries < 2000 && !exited; ++tries) {
                    info.si_pid = 0;
                    exited = waitid(P_PID, static_cast<id_t>(pid), &info,
                                    WEXITED | WNOHANG | WNOWAIT) == 0 &&
                             info.si_pid == pid;
                    if (!exited)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            };
        } else {
            inv.stdout_read_pause_ms = 2;
        }
        Outcome outcome = run_program(Program::vcat, inv);
        if (c.read_after_exit && !has_launcher()) {
            EXPECT_TRUE(exited) << label << ": vcat did not end with its output in the pipe";
        }
        EXPECT_EQ(outcome.status, 0) << label;
        EXPECT_EQ(outcome.err, "") << label;
        EXPECT_EQ(difference(outcome.out, c.out), "") << label;
    }
}

} // namespace
