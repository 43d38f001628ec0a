// SPDX-License-Identifier: MIT
// What both programs share: operands that cannot be loaded, standard input
// and files read once, and the exit status when memory or output fails.
#include "run_program.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Operands : public testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        dir->write("A", "ab\nxyz\n");
        dir->write("B", "1\n22\n333\n4444\n");
        dir->write("empty", "");
        std::filesystem::create_directory(dir->path() / "folder");
    }
    static void TearDownTestSuite()
    {
        delete dir;
    }

    static Outcome run(Invocation inv)
    {
        if (inv.cwd.empty())
            inv.cwd = dir->path().string();
        return run_program(program_path(GetParam()), inv);
    }
    static Outcome run(std::vector<std::string> operands)
    {
        Invocation inv;
        inv.operands = std::move(operands);
        return run(inv);
    }

    static TempDir *dir;
};

TempDir *Operands::dir = nullptr;

TEST_P(Operands, UnloadableOperandPrintsOnlyItsMessage)
{
    const struct {
        std::vector<std::string> operands;
        std::string message;
    } cases[] = {
        {{"A", "missing", "B"}, "Can not open missing\n"},
        {{"missing", "missing"}, "Can not open missing\n"},
        {{""}, "Can not open \n"},
        {{"-x"}, "Can not open -x\n"},
        {{"--"}, "Can not open --\n"},
        {{"--help"}, "Can not open --help\n"},
        {{"%s%n%d"}, "Can not open %s%n%d\n"},
        // Patterns that would match fixture files if anything expanded them.
        {{"*"}, "Can not open *\n"},
        {{"A*"}, "Can not open A*\n"},
        {{"A", "folder", "B"}, "Can not open folder\n"},
    };
    for (const auto &c : cases) {
        Outcome outcome = run(c.operands);
        EXPECT_EQ(outcome.out, c.message) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_P(Operands, ClosedStandardInputIsAnUnreadableOperand)
{
    Invocation inv;
    inv.operands = {"A", "-"};
    inv.close_stdin = true;
    Outcome outcome = run(inv);
    EXPECT_EQ(outcome.out, "Can not open -\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
}

TEST_P(Operands, NoOperandsLeaveStandardInputUnread)
{
    Invocation inv;
    inv.close_stdin = true;
    Outcome outcome = run(inv);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

TEST_P(Operands, RepeatedFileIsOpenedOnce)
{
    // A named pipe gives its content to one open only: a second open would
    // wait for a writer that never comes.
    TempDir fifo_dir;
    std::string fifo = (fifo_dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t ignored = write(fd, "ab\nxyz\n", 7);
        (void)ignored;
        close(fd);
    });
    Invocation inv;
    inv.operands = {fifo, "A", fifo};
    Outcome outcome = run(inv);
    // A program that never opened the pipe would leave the writer waiting
    // for a reader; this open lets it finish either way.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    close(reader);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    Invocation reference;
    reference.operands = {"A", "A", "A"};
    EXPECT_EQ(outcome.out, run(reference).out);
}

TEST_P(Operands, FailedWriteGivesStatusOne)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const struct {
        std::vector<std::string> operands;
        int status;
    } cases[] = {{{"A", "B"}, 1}, {{"empty"}, 0}, {{}, 0}};
    for (const auto &c : cases) {
        Invocation inv;
        inv.operands = c.operands;
        inv.stdout_path = "/dev/full";
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_P(Operands, MemoryExhaustionFailsSilently)
{
    // Sanitizer runtimes and emulators reserve far more address space than
    // the limit allows, so this runs on plain native builds only.
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "needs a plain native build";
#endif
    if (has_launcher())
        GTEST_SKIP() << "needs a plain native build";
    ASSERT_EQ(truncate(dir->write("fits", "").c_str(), 16 << 20), 0);
    ASSERT_EQ(truncate(dir->write("big", "").c_str(), 256 << 20), 0);
    // The first case shows that the limit alone lets the program run, so
    // the second fails for its input's size. In the third, start-up with
    // 150000 arguments takes about 4 MiB of the 6 MiB, too little is left
    // for their 4.8 MB table, and nothing is printed; had the table fitted,
    // the first operand, a missing file, would have printed its message.
    const struct {
        const char *label;
        std::vector<std::string> operands;
        std::size_t limit;
        int status;
    } cases[] = {
        {"fits", {"A", "fits"}, 64 << 20, 0},
        {"big", {"A", "big"}, 64 << 20, 1},
        {"table", std::vector<std::string>(150000, "m"), 6 << 20, 1},
    };
    for (const auto &c : cases) {
        Invocation inv;
        inv.operands = c.operands;
        inv.address_limit = c.limit;
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.status, c.status) << c.label;
        if (c.status != 0) {
            EXPECT_EQ(outcome.out, "") << c.label;
        }
        EXPECT_EQ(outcome.err, "") << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Operands, testing::Values("HCAT", "VCAT"));

} // namespace
