// SPDX-License-Identifier: MIT
// What both programs share: operands that cannot be loaded, standard input
// and files read once, a program name that equals an operand, the exit
// status when memory or output fails, and long lists of inputs of unknown
// size.
#include "run_program.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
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
            throw std::runtime_error("mkfifo failed");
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

class Operands : public testing::TestWithParam<Program> {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        dir->write("A", "ab\nxyz\n");
        dir->write("B", "1\n22\n333\n4444\n");
        dir->write("empty", "");
        // 200 kB: far more output than standard output's buffer holds.
        std::string line(99, 'x');
        line += '\n';
        std::string large;
        for (int i = 0; i < 2000; ++i)
            large += line;
        dir->write("large", large);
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
        return run_program(GetParam(), inv);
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

// A library preloaded into every program, such as faketime's, may open a
// file at start-up and so take a descriptor that the test closed, which
// the program would then read or write as its own: the runs that close one
// leave the preloaded libraries out.
void without_preloads(Invocation &inv)
{
    if (std::getenv("LD_PRELOAD") != nullptr)
        inv.environment.emplace_back("LD_PRELOAD", "");
}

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
        without_preloads(inv);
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
    const struct {
        std::vector<std::string> operands;
        int status;
    } cases[] = {{{"A", "B"}, 1}, {{"large"}, 1}, {{"empty"}, 0}, {{}, 0}};
    for (const auto &c : cases) {
        Invocation inv;
        inv.operands = c.operands;
        inv.stdout_path = "/dev/full";
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

// Without a standard output at all, a run with something to write fails,
// and one with nothing to write has lost nothing.
TEST_P(Operands, ClosedStandardOutputFailsOnlyWhenWritten)
{
    const struct {
        std::vector<std::string> operands;
        int status;
    } cases[] = {{{"A", "B"}, 1}, {{"empty"}, 0}, {{}, 0}};
    for (const auto &c : cases) {
        Invocation inv;
        inv.operands = c.operands;
        inv.close_stdout = true;
        without_preloads(inv);
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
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
// its descriptor, even where no other is left, and /dev/stdin then names
// nothing. A program linked dynamically cannot start with no descriptor
// beside the standard three, since the dynamic loader opens the C library;
// the limit is tried on a run without operands first.
TEST_P(Operands, StandardInputIsClosedOnceRead)
{
    if (has_launcher())
        GTEST_SKIP() << "a launcher opens files of its own";
    Invocation reference;
    reference.operands = {"-", "A"};
    reference.input = "in\n";
    const Outcome expected = run(reference);
    Invocation bare;
    bare.descriptor_limit = 3;
    const bool starts_with_three = run(bare).status == 0;
    const struct {
        std::vector<std::string> operands;
        std::size_t descriptors;
        std::string out;
        int status;
    } cases[] = {
        {{"-", "A"}, 3, expected.out, 0},
        {{"-", "/dev/stdin"}, 0, "Can not open /dev/stdin\n", 1},
    };
    for (const auto &c : cases) {
        if ((c.descriptors == 0 && access("/dev/stdin", F_OK) != 0) ||
            (c.descriptors != 0 && !starts_with_three)) {
            std::printf("skipped: %s\n", testing::PrintToString(c.operands).c_str());
            continue;
        }
        Invocation inv;
        inv.operands = c.operands;
        inv.input = "in\n";
        inv.descriptor_limit = c.descriptors;
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.out, c.out) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "") << testing::PrintToString(c.operands);
    }
}

// An input whose size is not known ahead, here a character device, costs a
// chunk of the heap, not address space or a mapping of its own, so any
// number of them load: more than Linux's default count of mappings
// (65,530) with the addresses laid out alike in every run, where
// reservations of 2 GiB each once filled the 47-bit address space, and
// under an address limit that leaves 16 MiB beside their chunks. A real
// file comes last, so that the whole list must have loaded for its content
// to show.
TEST_P(Operands, AnyNumberOfInputsOfUnknownSizeLoad)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    constexpr std::size_t chunk = 65536;
    const bool wide = program_pointer_size(GetParam()) == 8;
    const struct {
        int inputs;
        bool fixed_addresses;
        std::size_t limit;
    } cases[] = {
        {70000, true, 0},
        {10000, false, 10000 * chunk + (std::size_t{16} << 20)},
    };
    TempDir links;
    links.write("last", "ok\n");
    for (int i = 1; i <= 70000; ++i)
        std::filesystem::create_symlink("/dev/null", links.path() / ("n" + std::to_string(i)));
    for (const auto &c : cases) {
        const std::string label = std::to_string(c.inputs) + " inputs";
        // 70,000 chunks need more address space than a 32-bit process has.
        if ((c.fixed_addresses && !can_fix_addresses()) || (c.inputs > 10000 && !wide)) {
            std::printf("skipped: %s\n", label.c_str());
            continue;
        }
        Invocation inv;
        for (int i = 1; i <= c.inputs; ++i)
            inv.operands.push_back("n" + std::to_string(i));
        inv.operands.emplace_back("last");
        inv.cwd = links.path().string();
        inv.fixed_addresses = c.fixed_addresses;
        inv.address_limit = c.limit;
        Outcome outcome = run(inv);
        EXPECT_EQ(outcome.status, 0) << label;
        EXPECT_EQ(outcome.out, "ok\n") << label;
        EXPECT_EQ(outcome.err, "") << label;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Operands, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
