// SPDX-License-Identifier: MIT
// Output that fails at any point: standard output a file that may not grow
// past a size, and a pipe whose reader stops early, with SIGPIPE ignored
// and at its default.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/line_content.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

class WriteFailure : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        // An emulator or wine meets signals and limits in its own way.
        if (has_launcher())
            GTEST_SKIP() << "needs a native build";
    }

    static void SetUpTestSuite()
    {
        dir = new TempDir;
        dir->write("A", "ab\nxyz\n");
        dir->write("big", big);
        dir->write("huge", lines_of(4 * MIB));
    }
    static void TearDownTestSuite()
    {
        delete dir;
    }

    static TempDir *dir;
    // More than 1 MiB, so that the file's cap can stand at 1 MiB and past it.
    static inline const std::string big = lines_of(std::size_t{1200000});
};

TempDir *WriteFailure::dir = nullptr;

// The file holds what fitted, a prefix of the output, and the run fails
// silently; a cap at the output's exact size is no failure.
TEST_P(WriteFailure, FileThatMayNotGrowPastAnyOffset)
{
    for (std::size_t cap :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{65535},
          std::size_t{65536}, std::size_t{65537}, MIB, big.size() - 1, big.size()}) {
        Invocation inv;
        inv.operands = {"big"};
        inv.cwd = dir->path().string();
        inv.stdout_path = dir->write("out", "");
        inv.file_size_limit = cap;
        Outcome outcome = run_program(GetParam(), inv);
        std::ifstream file(inv.stdout_path, std::ios::binary);
        std::string written{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(outcome.status, cap < big.size() ? 1 : 0) << cap;
        EXPECT_EQ(outcome.err, "") << cap;
        EXPECT_EQ(difference(written, big.substr(0, cap)), "") << cap;
    }
}

// A reader that is gone before the first write, or that stops after some
// of a long output: with SIGPIPE ignored the write fails and the run ends
// with status 1; at its default the signal ends the program.
TEST_P(WriteFailure, PipeWhoseReaderStopsEarly)
{
    const struct {
        const char *operand;
        std::size_t read;
    } cases[] = {{"A", 0}, {"huge", 0}, {"huge", 65537}};
    for (const auto &c : cases) {
        for (bool ignore : {true, false}) {
            const std::string label = std::string(c.operand) + " read " + std::to_string(c.read) +
                                      (ignore ? ", SIGPIPE ignored" : ", SIGPIPE default");
            Invocation inv;
            inv.operands = {c.operand};
            inv.cwd = dir->path().string();
            inv.stdout_read_limit = c.read;
            inv.ignore_sigpipe = ignore;
            Outcome outcome = run_program(GetParam(), inv);
            EXPECT_EQ(outcome.status, ignore ? 1 : 128 + SIGPIPE) << label;
            EXPECT_EQ(outcome.err, "") << label;
            EXPECT_EQ(outcome.out.size(), c.read) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WriteFailure, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
