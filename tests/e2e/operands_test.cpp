// SPDX-License-Identifier: MIT
// What both programs share: operands that cannot be loaded, standard input
// and files read once, a program name that equals an operand, the exit
// status when memory or output fails, and long lists of inputs of unknown
// size, the longest on request.
#include "run_program.hpp"

#include "../support/fifos.hpp"
#include "../support/line_content.hpp"
#include "../support/shared_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A named pipe with a writer ready to give it content. The content goes to
// one open only: a second open would wait for a writer that never comes.
class OneShotPipe {
public:
    explicit OneShotPipe(std::string content) : content_(std::move(content))
    {
        if (mkfifo(path_.c_str(), 0600) != 0)
            throw std::system_error(errno, std::generic_category(), "mkfifo " + path_);
        writer_ = std::thread([this] {
            int fd = open(path_.c_str(), O_WRONLY);
            ssize_t ignored = write(fd, content_.data(), content_.size());
            (void)ignored;
            close(fd);
        });
    }
    OneShotPipe(const OneShotPipe &) = delete;
    OneShotPipe &operator=(const OneShotPipe &) = delete;
    ~OneShotPipe()
    {
        // A program that never opened the pipe would leave the writer
        // waiting for a reader; this open lets it finish either way.
        int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        close(reader);
    }

    [[nodiscard]] const std::string &path() const
    {
        return path_;
    }

private:
    TempDir dir_;
    std::string path_ = (dir_.path() / "fifo").string();
    std::string content_;
    std::thread writer_;
};

class Operands : public SharedDir<Operands, testing::TestWithParam<Program>> {
public:
    static void write_files(const TempDir &files)
    {
        files.write("A", "ab\nxyz\n");
        files.write("B", "1\n22\n333\n4444\n");
        files.write("empty", "");
        // 200 kB: far more output than standard output's buffer holds.
        files.write("large", lines_of(200000));
        std::filesystem::create_directory(files.path() / "folder");
    }

protected:
    static Outcome run(const Invocation &inv)
    {
        return run_in_dir(GetParam(), inv);
    }
    static Outcome run(std::vector<std::string> operands)
    {
        Invocation inv;
        inv.operands = std::move(operands);
        return run(inv);
    }

    // An output that takes no byte, /dev/full or a closed standard output,
    // and the status of a run of each list of operands into it, with
    // nothing on standard error.
    struct DeadOutputCase {
        std::vector<std::string> operands;
        int status;
    };
    static void expect_statuses(const char *path, bool closed,
                                const std::vector<DeadOutputCase> &cases)
    {
        for (const DeadOutputCase &c : cases) {
            Invocation inv;
            inv.operands = c.operands;
            inv.stdout_path = path;
            inv.close_stdout = closed;
            Outcome outcome = run(inv);
            EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.operands);
            EXPECT_EQ(outcome.err, "");
        }
    }
};

// The least address space, to the page, in which the program starts and
// exits with status 0 when it has no operand: what its loader, its shared
// libraries and its own start-up map, whatever the flags it was built with
// and the architecture. 0 when it does not run within 256 MiB either.
std::size_t start_up_address_space(Program program)
{
    const auto runs_within = [program](std::size_t limit) {
        Invocation inv;
        inv.address_limit = limit;
        Outcome outcome = run_program(program, inv);
        return outcome.status == 0 && outcome.out.empty() && outcome.err.empty();
    };
    constexpr std::size_t page = 4096;
    std::size_t too_small = 0;
    std::size_t enough = std::size_t{256} << 20;
    if (!runs_within(enough))
        return 0;
    while (enough - too_small > page) {
        std::size_t middle = too_small + (enough - too_small) / 2 / page * page;
        (runs_within(middle) ? enough : too_small) = middle;
    }
    return enough;
}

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

TEST_P(Operands, ClosedStandardInputFailsOnlyWhenRead)
{
    const struct {
        std::vector<std::string> operands;
        std::string out;
        int status;
    } cases[] = {
        {{"A", "-"}, "Can not open -\n", 1},
        {{}, "", 0},
    };
    for (const auto &c : cases) {
        Invocation inv;
        inv.operands = c.operands;
        inv.close_stdin = true;
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.out, c.out) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_P(Operands, RepeatedFileIsOpenedOnce)
{
    OneShotPipe pipe("ab\nxyz\n");
    Invocation inv;
    inv.operands = {pipe.path(), "A", pipe.path()};
    Outcome outcome = run(inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, run(std::vector<std::string>{"A", "A", "A"}).out);
}

TEST_P(Operands, ProgramNameIsNoEarlierOperand)
{
    if (has_launcher())
        GTEST_SKIP() << "a launcher gives the program an argv[0] of its own";
    // Each operand is given twice: a twin search that took position 0 for
    // an operand would read standard input, or open the pipe, a second time.
    OneShotPipe pipe("ab\nxyz\n");
    const struct {
        std::string argv0;
        std::vector<std::string> operands;
        std::string input;
        std::vector<std::string> reference;
    } cases[] = {
        {"-", {"-", "A", "-"}, "q\n", {"-", "A", "-"}},
        {pipe.path(), {pipe.path(), "A", pipe.path()}, "", {"A", "A", "A"}},
    };
    for (const auto &c : cases) {
        Invocation inv;
        inv.argv0 = c.argv0;
        inv.operands = c.operands;
        inv.input = c.input;
        Outcome outcome = run(inv);
        Invocation reference;
        reference.operands = c.reference;
        reference.input = c.input;
        EXPECT_EQ(outcome.out, run(reference).out) << c.argv0;
        EXPECT_EQ(outcome.status, 0) << c.argv0;
        EXPECT_EQ(outcome.err, "") << c.argv0;
    }
}

TEST_P(Operands, FailedWriteGivesStatusOne)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    // Output larger than the buffer fails while the stage still runs, and
    // the C library drops what it could not write: the final flush may then
    // succeed with nothing left, and only the error flag tells of the failure.
    expect_statuses("/dev/full", false, {{{"A", "B"}, 1}, {{"large"}, 1}, {{"empty"}, 0}, {{}, 0}});
}

// Without a standard output at all, a run with something to write fails,
// and one with nothing to write has lost nothing.
TEST_P(Operands, ClosedStandardOutputFailsOnlyWhenWritten)
{
    expect_statuses("", true, {{{"A", "B"}, 1}, {{"large"}, 1}, {{"empty"}, 0}, {{}, 0}});
}

TEST_P(Operands, MemoryExhaustionFailsSilently)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    ASSERT_EQ(truncate(dir->write("fits", "").c_str(), 16 << 20), 0);
    ASSERT_EQ(truncate(dir->write("big", "").c_str(), 256 << 20), 0);
    // The first case shows that the limit alone lets the program run, so
    // the second fails for its input's size. In the third, the limit leaves
    // room for start-up (what the program maps when it runs with no
    // operand, measured, and the 150000 arguments with their pointers) but
    // for only half their table, whose records hold four 32-bit integers
    // and two pointers, and nothing is printed; had the table fitted, the
    // first operand, a missing file, would have printed its message. The
    // pointers are the program's own, which may be narrower than this
    // test's.
    const std::size_t bare = start_up_address_space(GetParam());
    ASSERT_NE(bare, 0U) << "the program does not run within 256 MiB";
    constexpr std::size_t operands = 150000;
    const std::size_t pointer = program_pointer_size(GetParam());
    const std::size_t start_up = bare + operands * (pointer + sizeof "m");
    const std::size_t table = operands * (4 * sizeof(std::int32_t) + 2 * pointer);
    const struct {
        const char *label;
        std::vector<std::string> operands;
        std::size_t limit;
        int status;
    } cases[] = {
        {"fits", {"A", "fits"}, 64 << 20, 0},
        {"big", {"A", "big"}, 64 << 20, 1},
        {"table", std::vector<std::string>(operands, "m"), start_up + table / 2, 1},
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

// Standard input is closed once it has been read: a later open may take
// its descriptor, even where no other is left. A program linked
// dynamically cannot start with no descriptor beside the standard three,
// since the dynamic loader opens the C library; the limit is tried on a run
// without operands first.
TEST_P(Operands, StandardInputIsClosedOnceRead)
{
    if (has_launcher())
        GTEST_SKIP() << "a launcher opens files of its own";
    Invocation bare;
    bare.descriptor_limit = 3;
    if (run(bare).status != 0)
        GTEST_SKIP() << "this build cannot start with only three descriptors, as a static one can";
    Invocation reference;
    reference.operands = {"-", "A"};
    reference.input = "in\n";
    const Outcome expected = run(reference);
    Invocation inv = reference;
    inv.descriptor_limit = 3;
    Outcome outcome = run(inv);
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

// Once standard input is read and closed, /dev/stdin names nothing.
TEST_P(Operands, DevStdinNamesNothingOnceStandardInputIsRead)
{
    if (has_launcher())
        GTEST_SKIP() << "a launcher opens files of its own";
    if (access("/dev/stdin", F_OK) != 0)
        GTEST_SKIP() << "no /dev/stdin";
    Invocation inv;
    inv.operands = {"-", "/dev/stdin"};
    inv.input = "in\n";
    Outcome outcome = run(inv);
    EXPECT_EQ(outcome.out, "Can not open /dev/stdin\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
}

// A run in links of count links to /dev/null, n1 to nCOUNT, and then a
// real file, whose content shows only where the whole list loaded.
Invocation null_links(const TempDir &links, int count)
{
    Invocation inv;
    for (int i = 1; i <= count; ++i) {
        inv.operands.push_back("n" + std::to_string(i));
        std::filesystem::create_symlink("/dev/null", links.path() / inv.operands.back());
    }
    inv.operands.push_back(links.write("last", "ok\n"));
    inv.cwd = links.path().string();
    return inv;
}

// An input whose size is not known ahead, here a character device, costs a
// chunk of the heap, not address space or a mapping of its own, so many of
// them load under an address limit that leaves 16 MiB beside their chunks.
TEST_P(Operands, InputsOfUnknownSizeLoadUnderALimit)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    constexpr int inputs = 10000;
    TempDir links;
    Invocation inv = null_links(links, inputs);
    inv.address_limit = inputs * std::size_t{65536} + (std::size_t{16} << 20);
    Outcome outcome = run(inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "ok\n");
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, Operands, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

// 70,000 inputs of unknown size, more than Linux's default count of
// mappings (65,530), with the addresses laid out alike in every run, where
// a reservation for each input once filled the 47-bit address space: links
// to /dev/null, and named pipes of a chunk and a byte, which outgrow their
// first chunk (8.6 GiB of memory). The twin search over so many operands
// takes 15 s for each program, so these run only when E2E_MANY_INPUTS=1
// asks for them, as a step of their own.
class ManyInputs : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        if (std::string skip = opt_in_skip("E2E_MANY_INPUTS", "the 70,000 inputs"); !skip.empty())
            GTEST_SKIP() << skip;
        if (program_pointer_size(GetParam()) != 8)
            GTEST_SKIP() << "70,000 chunks need more address space than a 32-bit process has";
        if (!can_fix_addresses())
            GTEST_SKIP() << "this system does not let a child start without address randomisation";
    }

    static constexpr int INPUTS = 70000;
};

TEST_P(ManyInputs, LinksToTheNullDevice)
{
    TempDir links;
    Invocation inv = null_links(links, INPUTS);
    inv.fixed_addresses = true;
    Outcome outcome = run_program(GetParam(), inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "ok\n");
    EXPECT_EQ(outcome.err, "");
}

// The output, 4.6 GB, goes to the null device: status 0 tells that every
// input loaded, since a run that fails writes nothing.
TEST_P(ManyInputs, NamedPipesJustOverAChunk)
{
    Fifos fifos(INPUTS, std::string(65536, 'x') + "\n");
    Invocation inv;
    inv.operands = fifos.operands();
    inv.cwd = fifos.folder();
    inv.stdout_path = "/dev/null";
    inv.fixed_addresses = true;
    Outcome outcome = run_program(GetParam(), inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, ManyInputs, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
