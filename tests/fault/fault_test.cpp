// SPDX-License-Identifier: MIT
// The programs built with the allocation shim: every allocation failed in
// turn, the growths of a pipe's buffer and the mappings counted, and a
// failed close of standard output.
#include "run_program.hpp"

#include "../support/fifos.hpp"
#include "../support/line_content.hpp"
#include "../support/shared_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CHUNK = 65536;
constexpr std::size_t MIB = std::size_t{1} << 20;

// What the shim saw in one run.
struct Report {
    long calls = -1; // allocation calls
    long failed = -1;
    long growths = -1; // reallocations that grew a buffer
    long refused = -1;
    long mappings = -1;
    long copied = -1; // bytes that reallocations moved
};

class Shimmed : public SharedDir<Shimmed, testing::TestWithParam<Program>> {
public:
    static void write_files(const TempDir &files)
    {
        files.write("A", "ab\nxyz\n");
        files.write("B", "1\n22\n333\n4444");
        files.write("empty", "");
        files.write("chunk", lines_of(CHUNK));
        files.write("several", lines_of(3 * CHUNK + 100));
        files.write("mib", lines_of(3 * MIB));
    }

    static std::filesystem::path folder()
    {
        return dir->path();
    }

    // Runs the program with the shim's variables added, and reads its report.
    static Outcome run(Invocation inv, Report &report)
    {
        const std::string path = (dir->path() / "report").string();
        std::remove(path.c_str());
        if (inv.cwd.empty())
            inv.cwd = dir->path().string();
        inv.environment.emplace_back("VHCAT_SHIM_REPORT", path);
        Outcome outcome = run_program(GetParam(), inv);
        report = Report{};
        std::ifstream(path) >> report.calls >> report.failed >> report.growths >> report.refused >>
            report.mappings >> report.copied;
        return outcome;
    }
};

// One invocation of the table of allocation failures below: standard
// input may be a regular file read from an offset, and the run may be
// under an address limit.
struct AllocationCase {
    std::vector<std::string> operands;
    std::string input;
    std::string stdin_file = {};
    long long offset = 0;
    std::size_t limit = 0;
};

// Each run fails one allocation, the first, then the second, and so on,
// until a run meets none. A failure the program works around leaves the
// whole output and status 0; any other gives status 1 and either nothing
// or, for an open that fails for lack of memory, that operand's message.
void fail_every_allocation_in_turn(const AllocationCase &c)
{
    std::string label = testing::PrintToString(c.operands);
    if (!c.stdin_file.empty())
        label += " < " + c.stdin_file + " from byte " + std::to_string(c.offset);
    if (c.limit != 0)
        label += " under " + std::to_string(c.limit / MIB) + " MiB";
    Invocation inv;
    inv.address_limit = c.limit;
    inv.operands = c.operands;
    inv.input = c.input;
    if (!c.stdin_file.empty())
        inv.stdin_path = (Shimmed::folder() / c.stdin_file).string();
    inv.stdin_offset = c.offset;
    Report report;
    const Outcome reference = Shimmed::run(inv, report);
    ASSERT_EQ(report.failed, 0) << label;
    ASSERT_EQ(reference.err, "") << label;
    for (long n = 1;; ++n) {
        Invocation failing = inv;
        failing.environment.emplace_back("VHCAT_SHIM_FAIL", std::to_string(n));
        Outcome outcome = Shimmed::run(failing, report);
        const std::string at = label + " failing allocation " + std::to_string(n);
        ASSERT_GE(report.failed, 0) << at << ": no report";
        EXPECT_EQ(outcome.err, "") << at;
        if (report.failed == 0 || outcome.status == 0) {
            EXPECT_EQ(outcome.status, reference.status) << at;
            EXPECT_TRUE(outcome.out == reference.out) << at;
            if (report.failed == 0)
                break;
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << at;
        bool message = false;
        for (const std::string &operand : c.operands)
            message = message || outcome.out == "Can not open " + operand + "\n";
        EXPECT_TRUE(outcome.out.empty() || message) << at << ": " << outcome.out.size();
    }
}

// A regular file read from an offset has its buffer reserved for the whole
// file and trimmed at the end.
TEST_P(Shimmed, EveryAllocationFailsInTurn)
{
    const AllocationCase cases[] = {
        {{}, ""},
        {{"empty"}, ""},
        {{"A"}, ""},
        {{"chunk"}, ""},
        {{"several", "A"}, ""},
        {{"mib"}, ""},
        {{"A", "B", "A"}, ""},
        {{"-"}, lines_of(3 * CHUNK + 100)},
        {{"-", "A", "-"}, "in\n"},
        {{"A", "missing"}, ""},
        {{"-"}, "", "several", 2 * CHUNK + 50},
    };
    for (const AllocationCase &c : cases)
        fail_every_allocation_in_turn(c);
}

// Under an address limit that refuses the run's mapping the buffers grow
// and are trimmed on the heap, where a refused trim must keep the buffer.
TEST_P(Shimmed, EveryAllocationOnTheHeapFailsInTurn)
{
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address limit";
#endif
    const AllocationCase cases[] = {
        {{"several", "-", "A"}, lines_of(3 * CHUNK + 100), "", 0, 256 * MIB},
        {{"-"}, "", "several", 2 * CHUNK + 50, 256 * MIB},
    };
    for (const AllocationCase &c : cases)
        fail_every_allocation_in_turn(c);
}

// Without an address limit a pipe's buffer grows in the run's one mapping,
// where it never moves. Under a limit that refuses that mapping it grows on
// the heap by steps that double, while they can, so that the bytes its
// moves copy stay within a small multiple of the input. Once a doubled step
// is refused, the steps still shrink only by halves, so that loading up to
// the limit takes a few more growths, not one per read, and an input that
// cannot fit fails as quickly.
TEST_P(Shimmed, PipeBufferGrowsGeometrically)
{
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address limit";
#endif
    if (has_launcher())
        GTEST_SKIP() << "needs a native build";
    const struct {
        std::size_t size;
        std::size_t limit;
        int status;
    } cases[] = {
        {64 * MIB, 0, 0},
        {40 * MIB, 64 * MIB, 0},
        {80 * MIB, 64 * MIB, 1},
    };
    for (const auto &c : cases) {
        const std::string label =
            std::to_string(c.size / MIB) + " MiB, limit " + std::to_string(c.limit / MIB) + " MiB";
        Invocation inv;
        inv.operands = {"-"};
        inv.input = lines_of(c.size);
        inv.stdout_path = "/dev/null";
        inv.address_limit = c.limit;
        Report report;
        Outcome outcome = run(inv, report);
        EXPECT_EQ(outcome.status, c.status) << label;
        EXPECT_EQ(outcome.err, "") << label;
        if (c.limit == 0) {
            EXPECT_EQ(report.mappings, 1) << label;
            EXPECT_EQ(report.copied, 0) << label;
            continue;
        }
        auto steps = static_cast<long>(std::log2(static_cast<double>(c.size) / CHUNK));
        EXPECT_LE(report.copied, static_cast<long>(2 * c.size)) << label;
        EXPECT_LE(report.growths + report.refused, steps * steps) << label;
    }
}

// However many inputs of unknown size outgrow their first chunk, the run
// maps memory once and moves no buffer: a mapping for each would meet the
// system's count of mappings, and with the addresses laid out alike in
// every run, once filled the address space, long before memory ran out.
TEST_P(Shimmed, MappingsDoNotGrowWithTheInputs)
{
    if (has_launcher())
        GTEST_SKIP() << "needs a native build";
    for (int count : {3, 300}) {
        Fifos fifos(count, lines_of(CHUNK + 1));
        Invocation inv;
        inv.operands = fifos.operands();
        inv.cwd = fifos.folder();
        inv.stdout_path = "/dev/null";
        Report report;
        Outcome outcome = run(inv, report);
        EXPECT_EQ(outcome.status, 0) << count;
        EXPECT_EQ(outcome.err, "") << count;
        EXPECT_EQ(report.mappings, 1) << count;
        EXPECT_EQ(report.copied, 0) << count;
    }
}

// A write error that shows only when standard output is closed, as a
// network file system may report one, is a failed run like any other.
TEST_P(Shimmed, FailedCloseOfStandardOutputGivesStatusOne)
{
    for (const std::vector<std::string> &operands :
         {std::vector<std::string>{"A", "B"}, std::vector<std::string>{}}) {
        Invocation inv;
        inv.operands = operands;
        Report report;
        const Outcome reference = run(inv, report);
        inv.environment.emplace_back("VHCAT_SHIM_FAIL_CLOSE", "1");
        Outcome outcome = run(inv, report);
        EXPECT_EQ(reference.status, 0) << testing::PrintToString(operands);
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(operands);
        EXPECT_EQ(outcome.out, reference.out) << testing::PrintToString(operands);
        EXPECT_EQ(outcome.err, "") << testing::PrintToString(operands);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Shimmed, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
