// SPDX-License-Identifier: MIT
// Output that fails at any point: standard output a file that may not grow
// past a size, a pipe whose reader stops early, with SIGPIPE ignored and at
// its default, and tables of terabytes into output that is dead from the
// start; a non-blocking output pipe, and the output pipe's size.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/line_content.hpp"
#include "../support/shared_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

class WriteFailure : public SharedDir<WriteFailure, testing::TestWithParam<Program>> {
public:
    static void write_files(const TempDir &files)
    {
        files.write("A", "ab\nxyz\n");
        files.write("big", big);
        files.write("huge", lines_of(4 * MIB));
        files.write("line", std::string(64 * MIB, 'x') + "\n");
        files.write("tall", "\n" + std::string(64 * MIB, 'x') + "\n");
        std::string rows;
        for (int row = 0; row < 100000; ++row)
            rows += "r\n";
        files.write("rows", rows);
    }

protected:
    void SetUp() override
    {
        // An emulator or wine meets signals and limits in its own way.
        if (has_launcher())
            GTEST_SKIP() << "needs a native build";
    }
    // More than 1 MiB, so that the file's cap can stand at 1 MiB and past it.
    static inline const std::string big = lines_of(std::size_t{1200000});
};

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

// An output that fails from its first write ends the run at once, however
// much there is to write: hcat's table of one 64 MiB line beside 100,000
// lines (6 TiB), its one row of 20,000 repeats of that line (1.25 TiB) and
// a first row of 20,000 empty cells each padded to 64 MiB, vcat's 1,000
// repeats of the line (64 GiB). Rendering on into the dead
// stream would take minutes, past the minute after which the child is
// killed.
TEST_P(WriteFailure, DeadOutputEndsTheRunAtOnce)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::vector<std::vector<std::string>> tables = {std::vector<std::string>(1000, "line")};
    if (GetParam() == Program::hcat)
        tables = {{"line", "rows"},
                  std::vector<std::string>(20000, "line"),
                  std::vector<std::string>(20000, "tall")};
    const struct {
        const char *name;
        const char *path;
        bool closed;
        std::size_t read;
    } outputs[] = {{"/dev/full", "/dev/full", false, std::string::npos},
                   {"closed standard output", "", true, std::string::npos},
                   {"a reader of one byte", "", false, 1}};
    for (const std::vector<std::string> &operands : tables) {
        for (const auto &o : outputs) {
            const std::string label =
                std::string(o.name) + ", " + std::to_string(operands.size()) + " operands";
            Invocation inv;
            inv.operands = operands;
            inv.cwd = dir->path().string();
            inv.stdout_path = o.path;
            inv.close_stdout = o.closed;
            inv.stdout_read_limit = o.read;
            inv.ignore_sigpipe = true;
            Outcome outcome = run_program(GetParam(), inv);
            EXPECT_EQ(outcome.status, 1) << label;
            EXPECT_EQ(outcome.err, "") << label;
            const char *first = operands[0] == "tall" ? " " : "x";
            EXPECT_EQ(outcome.out, o.read == 1 ? first : "") << label;
        }
    }
}

// A parent may leave its standard output non-blocking; the programs wait
// until it can take more, so the output arrives whole.
TEST_P(WriteFailure, NonBlockingOutputIsWaitedFor)
{
    Invocation inv;
    inv.operands = {"big", "A", "big"};
    inv.cwd = dir->path().string();
    const Outcome whole = run_program(GetParam(), inv);
    ASSERT_EQ(whole.status, 0);
    inv.stdout_nonblocking = true;
    Outcome outcome = run_program(GetParam(), inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(difference(outcome.out, whole.out), "");
}

// The output pipe is enlarged only for an output larger than it, up to
// 1 MiB, and never shrunk: a small run leaves a 64 KiB pipe as it was.
TEST_P(WriteFailure, OutputPipeIsOnlyEverEnlarged)
{
#ifndef F_GETPIPE_SZ
    GTEST_SKIP() << "the system does not tell a pipe's size";
#else
    const struct {
        const char *operand;
        int before;
        int after;
    } cases[] = {{"A", 65536, 65536}, {"big", 65536, 1 << 20}, {"A", 1 << 20, 1 << 20}};
    for (const auto &c : cases) {
        const std::string label = std::string(c.operand) + " into " + std::to_string(c.before);
        Invocation inv;
        inv.operands = {c.operand};
        inv.cwd = dir->path().string();
        inv.stdout_pipe_size = c.before;
        Outcome outcome = run_program(GetParam(), inv);
        EXPECT_EQ(outcome.status, 0) << label;
        EXPECT_EQ(outcome.err, "") << label;
        EXPECT_EQ(outcome.stdout_pipe_size, c.after) << label;
    }
#endif
}

// A pipe larger than the programs would make it stays so. Only a privileged
// user may make one past the system's maximum, 1 MiB unless changed.
TEST_P(WriteFailure, LargerOutputPipeIsNotShrunk)
{
#ifndef F_GETPIPE_SZ
    GTEST_SKIP() << "the system does not tell a pipe's size";
#else
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    bool larger = fcntl(ends[0], F_SETPIPE_SZ, 2 << 20) >= 0;
    close(ends[0]);
    close(ends[1]);
    if (!larger)
        GTEST_SKIP() << "a pipe cannot be made larger than 1 MiB here";
    Invocation inv;
    inv.operands = {"huge"};
    inv.cwd = dir->path().string();
    inv.stdout_pipe_size = 2 << 20;
    Outcome outcome = run_program(GetParam(), inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.stdout_pipe_size, 2 << 20);
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, WriteFailure, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
