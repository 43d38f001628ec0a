// SPDX-License-Identifier: MIT
// Large files and long pipes under an address-space limit a little above
// their size, a file after a pipe whose buffer was reserved whole, and the
// inputs at the size limit: files whose size is past it, refused unread,
// the largest input that loads, from a file and from a pipe, and a file
// that grows past the limit while it is read; sixteen files of 129 MiB
// together, and a pipe under a sweep of limits from a tenth above its
// size. The quick suite runs those that need little memory; the others
// need one to four GiB each, so they run only when E2E_SIZE_LIMIT=1 asks
// for them, as a step of their own, one at a time.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/fifos.hpp"
#include "../support/line_content.hpp"
#include "../support/sparse_file.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr off_t LARGEST_INPUT = 2147418111;
constexpr std::size_t MIB = std::size_t{1} << 20;

// A test that writes an output of the given size into TMPDIR first makes
// sure that it has room for it, so that a small temporary file system
// fails the test with its reason rather than with a status.
testing::AssertionResult room_in_tmpdir(std::uintmax_t output_size)
{
    const std::filesystem::path tmpdir = std::filesystem::temp_directory_path();
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(tmpdir, error);
    const std::uintmax_t needed = output_size + 16 * MIB;
    if (error)
        return testing::AssertionFailure() << "cannot tell the free space of TMPDIR ("
                                           << tmpdir.string() << "): " << error.message();
    if (space.available >= needed)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "TMPDIR (" << tmpdir.string() << ") has "
                                       << space.available / MIB << " MiB free, and this test needs "
                                       << needed / MIB << " MiB: set TMPDIR to a folder with room";
}

// A run on the one operand big in dir under address_limit, its output into
// a file.
Invocation writing_big(const TempDir &dir, std::size_t address_limit)
{
    Invocation inv;
    inv.operands = {"big"};
    inv.cwd = dir.path().string();
    inv.stdout_path = dir.write("out", "");
    inv.address_limit = address_limit;
    return inv;
}

// Both programs write a file of size NUL bytes whole under address_limit,
// after piped NUL bytes from standard input when piped is not 0.
void expect_both_write_whole(off_t size, std::size_t address_limit, std::size_t piped = 0)
{
    ASSERT_TRUE(room_in_tmpdir(static_cast<std::uintmax_t>(size) + piped));
    TempDir dir;
    ASSERT_TRUE(make_sparse(dir.write("big", ""), size));
    // hcat sees one line as wide as each input, and ends the row.
    for (auto [program, tail] :
         {std::pair<Program, const char *>{Program::hcat, "\n"}, {Program::vcat, ""}}) {
        Invocation inv = writing_big(dir, address_limit);
        if (piped != 0) {
            inv.operands.insert(inv.operands.begin(), "-");
            inv.input.assign(piped, '\0');
        }
        Outcome outcome = run_program(program, inv);
        EXPECT_EQ(outcome.status, 0) << program_name(program);
        EXPECT_EQ(outcome.err, "") << program_name(program);
        EXPECT_TRUE(holds_nuls_then(inv.stdout_path, size + static_cast<off_t>(piped), tail))
            << program_name(program);
    }
}

TEST(LargeInput, FileLoadsUnderALimitALittleAboveItsSize)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    expect_both_write_whole(off_t{200} << 20, 256 * MIB);
}

// A pipe's buffer grows by doubling, and the doubling that the limit
// refuses must not cost an input that fits: a refused step is halved until
// one is granted, which for 56 MB under 64 MiB takes more than one halving.
// Both sizes are whole lines, which hcat prints unchanged.
TEST(LargeInput, PipeLoadsUnderALimitItFits)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    const struct {
        std::size_t size;
        std::size_t limit;
    } cases[] = {{150 * MIB, 256 * MIB}, {56000000, 64 * MIB}};
    for (const auto &c : cases) {
        const std::string content = lines_of(c.size);
        for (Program program : {Program::hcat, Program::vcat}) {
            const std::string label =
                std::string(program_name(program)) + ", " + std::to_string(c.size) + " bytes";
            Invocation inv;
            inv.operands = {"-"};
            inv.input = content;
            inv.address_limit = c.limit;
            Outcome outcome = run_program(program, inv);
            EXPECT_EQ(outcome.status, 0) << label;
            EXPECT_EQ(outcome.err, "") << label;
            EXPECT_EQ(difference(outcome.out, content), "") << label;
        }
    }
}

// A pipe's buffer reserved whole gives back what it left unfilled: with
// 2 GiB still held, the file after it would not fit the limit.
TEST(LargeInput, FileLoadsUnderALimitAfterAReservedPipe)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    expect_both_write_whole(off_t{200} << 20, 2048 * MIB + 64 * MIB, 3 * MIB);
}

// A regular file whose size is already past the largest input fails at
// once, unread, after the inputs before it loaded and before anything is
// written: named, or as standard input, which is left where it was. Past
// 2 GiB it opens as any other file, and past 4 GiB its size is read whole,
// on a 32-bit system too.
TEST(LargeInput, FileKnownTooLargeFailsUnread)
{
    for (off_t size : {LARGEST_INPUT + 1, off_t{3} << 30, off_t{5} << 30}) {
        TempDir dir;
        dir.write("A", "ab\nxyz\n");
        ASSERT_TRUE(make_sparse(dir.write("over", ""), size));
        for (Program program : {Program::hcat, Program::vcat}) {
            const std::string label =
                std::string(program_name(program)) + ", " + std::to_string(size) + " bytes";
            for (bool piped : {false, true}) {
                Invocation inv;
                inv.operands = {"A", piped ? "-" : "over"};
                inv.cwd = dir.path().string();
                if (piped)
                    inv.stdin_path = (dir.path() / "over").string();
                Outcome outcome = run_program(program, inv);
                EXPECT_EQ(outcome.status, 1) << label;
                EXPECT_EQ(outcome.out, "") << label;
                EXPECT_EQ(outcome.err, "") << label;
                EXPECT_EQ(outcome.stdin_offset, piped ? 0 : -1) << label;
            }
        }
    }
}

// A run that loads under an address limit loads under every larger one:
// just below the size of the run's mapping its buffers come from the heap,
// just above it from the mapping, which must then leave the heap the little
// it needs. One input over a chunk, then many of one byte.
TEST(LargeInput, MoreRoomNeverFails)
{
    if (!plain_native_build())
        GTEST_SKIP() << "needs a plain native build";
    const std::string piped = lines_of(200000);
    const std::size_t arena =
        program_pointer_size(Program::vcat) == 4 ? 256 * MIB : std::size_t{64} << 30;
    for (std::size_t limit : {arena - 16 * MIB, arena + 16 * MIB, arena + 1024 * MIB}) {
        Fifos fifos(500, "x");
        Invocation inv;
        inv.operands = fifos.operands();
        inv.operands.insert(inv.operands.begin(), "-");
        inv.cwd = fifos.folder();
        inv.input = piped;
        inv.address_limit = limit;
        Outcome outcome = run_program(Program::vcat, inv);
        EXPECT_EQ(outcome.status, 0) << limit / MIB << " MiB";
        EXPECT_EQ(outcome.err, "") << limit / MIB << " MiB";
        EXPECT_EQ(difference(outcome.out, piped + std::string(500, 'x')), "")
            << limit / MIB << " MiB";
    }
}

// The position of the child pid's descriptor of the file at path, or -1
// while it has none, from Linux's /proc.
long long read_position(pid_t pid, const std::filesystem::path &path)
{
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        std::ifstream info(fds.parent_path() / "fdinfo" / entry.path().filename());
        std::string field;
        long long position = -1;
        if (info >> field >> position && field == "pos:")
            return position;
    }
    return -1;
}

// Waits for the child pid to read from the file at path, which it does
// only once it has taken the file's size, stops it, and extends the file to
// size before it goes on. Says what went wrong, or nothing.
std::string grow_while_read(pid_t pid, const std::filesystem::path &path, off_t size)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_position(pid, path) <= 0)
        if (std::chrono::steady_clock::now() > deadline)
            return "the program did not read " + path.string();
    kill(pid, SIGSTOP);
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    std::string problem;
    const auto before = static_cast<long long>(std::filesystem::file_size(path));
    if (!WIFSTOPPED(status) || read_position(pid, path) >= before)
        problem = "the program read the file to its end before it could be stopped";
    else if (truncate(path.c_str(), size) != 0)
        problem = "the file cannot be extended";
    kill(pid, SIGCONT);
    return problem;
}

class SizeLimit : public testing::Test {
protected:
    void SetUp() override
    {
        const char *wanted = std::getenv("E2E_SIZE_LIMIT");
        if (wanted == nullptr || std::string_view(wanted) != "1")
            GTEST_SKIP() << "set E2E_SIZE_LIMIT=1 to run the 2 GiB inputs";
        if (!plain_native_build())
            GTEST_SKIP() << "needs a plain native build";
        dir.write("A", "ab\nxyz\n");
    }

    TempDir dir;
};

// The largest input, then one of more than a chunk from a pipe, whose
// buffer must begin where the largest one's memory ends.
TEST_F(SizeLimit, VcatWritesTheLargestInputWhole)
{
    const std::string next = lines_of(300000);
    ASSERT_TRUE(room_in_tmpdir(static_cast<std::uintmax_t>(LARGEST_INPUT)));
    ASSERT_TRUE(make_sparse(dir.write("big", ""), LARGEST_INPUT));
    Invocation inv = writing_big(dir, 2240 * MIB);
    inv.operands.emplace_back("-");
    inv.input = next;
    Outcome outcome = run_program(Program::vcat, inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(holds_nuls_then(inv.stdout_path, LARGEST_INPUT, next));
}

// From a pipe, whose buffer grows as it fills, the largest input loads too,
// in a 32-bit process as well, and a file of more than a chunk after it.
TEST_F(SizeLimit, VcatWritesTheLargestInputFromAPipeWhole)
{
    const std::string next = lines_of(300000);
    dir.write("next", next);
    Invocation inv;
    inv.operands = {"-", "next"};
    inv.cwd = dir.path().string();
    inv.input.assign(LARGEST_INPUT, '\0');
    inv.stdout_path = dir.write("out", "");
    Outcome outcome = run_program(Program::vcat, inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(holds_nuls_then(inv.stdout_path, LARGEST_INPUT, next));
}

TEST_F(SizeLimit, BothWriteA1000MiBFileUnderA1100MiBLimit)
{
    expect_both_write_whole(off_t{1000} << 20, 1100 * MIB);
}

// Inputs that together fit the address space all load, in a 32-bit
// process too: what an arena does not hold costs none of it, where each of
// these once took a 256 MiB arena of its own.
TEST_F(SizeLimit, SixteenFilesOf129MiBLoadTogether)
{
    constexpr off_t size = off_t{129} << 20;
    constexpr int count = 16;
    ASSERT_TRUE(room_in_tmpdir(static_cast<std::uintmax_t>(size) * count));
    Invocation inv;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(make_sparse(dir.write("f" + std::to_string(i), ""), size));
        inv.operands.push_back("f" + std::to_string(i));
    }
    inv.cwd = dir.path().string();
    inv.stdout_path = dir.write("out", "");
    Outcome outcome = run_program(Program::vcat, inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(holds_nuls_then(inv.stdout_path, size * count, ""));
}

// A pipe that loads under an address limit a tenth above its size loads
// under every larger one, whole: wherever the limit falls against the
// sizes the buffer grows through, a refused growth takes the largest that
// is left, and a refused move the heap.
TEST_F(SizeLimit, PipeLoadsUnderEveryLimitAboveItsSize)
{
    constexpr std::size_t size = 200 * MIB;
    const std::string content = lines_of(size);
    for (std::size_t tenths : {11U, 12U, 14U, 17U, 20U, 25U, 30U}) {
        for (Program program : {Program::hcat, Program::vcat}) {
            const std::string label = std::string(program_name(program)) + ", limit " +
                                      std::to_string(tenths) + " tenths of the input";
            Invocation inv;
            inv.operands = {"-"};
            inv.input = content;
            inv.address_limit = size / 10 * tenths;
            Outcome outcome = run_program(program, inv);
            EXPECT_EQ(outcome.status, 0) << label;
            EXPECT_EQ(outcome.err, "") << label;
            EXPECT_EQ(difference(outcome.out, content), "") << label;
        }
    }
}

// A regular file whose size fits when it is opened, but which grows past
// the largest input while it is read, fails where the read passes the
// limit, by as little as one byte: silently, and with nothing of the input
// before it written.
TEST_F(SizeLimit, FileGrownPastTheLimitWhileReadFailsSilently)
{
    if (!std::filesystem::exists("/proc/self/fdinfo"))
        GTEST_SKIP() << "needs /proc/PID/fdinfo to see where the program reads";
    const std::filesystem::path big = std::filesystem::canonical(dir.path()) / "big";
    for (Program program : {Program::hcat, Program::vcat}) {
        ASSERT_TRUE(make_sparse(big.string(), LARGEST_INPUT));
        Invocation inv;
        inv.operands = {"A", "big"};
        inv.cwd = dir.path().string();
        std::string problem;
        inv.started = [&](pid_t pid) { problem = grow_while_read(pid, big, LARGEST_INPUT + 1); };
        Outcome outcome = run_program(program, inv);
        ASSERT_EQ(problem, "") << program_name(program);
        EXPECT_EQ(outcome.status, 1) << program_name(program);
        EXPECT_EQ(outcome.out, "") << program_name(program);
        EXPECT_EQ(outcome.err, "") << program_name(program);
    }
}

} // namespace
