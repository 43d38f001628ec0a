// SPDX-License-Identifier: MIT
// The programs built with the write shim: the first, the second, a middle
// and the last transfer to standard output (a write, or vcat's vmsplice)
// fail in turn, with each error a transfer can meet, and the output must
// end where it failed; or they are interrupted, cut short, refused or
// waited for, and the output must arrive whole.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/line_content.hpp"
#include "../support/shared_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// What the shim saw in one run.
struct WriteReport {
    long writes = -1; // writes to standard output tried
    long failed_at = -1;
    long bytes_before = -1;    // written by the writes before the failed one
    long writes_after = -1;    // tried after it
    long handovers = -1;       // vmsplices tried
    long failed_handover = -1; // 1 when the failed transfer was a vmsplice
    long handovers_after = -1;
};

class WriteShimmed : public SharedDir<WriteShimmed, testing::TestWithParam<Program>> {
public:
    static void write_files(const TempDir &files)
    {
        files.write("A", "ab\nxyz\n");
        files.write("big", lines_of(std::size_t{1200000}));
        // One line wider than the stream's buffer beside twenty short ones:
        // 1.4 MB of rows.
        files.write("wide", std::string(70000, 'w') + "\n");
        std::string rows;
        for (int row = 1; row <= 20; ++row)
            rows += std::to_string(row) + "\n";
        files.write("rows", rows);
    }

protected:
    // Runs the program on operands, failing write fail_at with error (none
    // for 0), and reads the shim's report.
    static Outcome run(const std::vector<std::string> &operands, long fail_at, int error,
                       WriteReport &report, bool nonblocking = false)
    {
        const std::string path = (dir->path() / "write-report").string();
        std::remove(path.c_str());
        Invocation inv;
        inv.operands = operands;
        inv.cwd = dir->path().string();
        inv.ignore_sigpipe = true;
        inv.stdout_nonblocking = nonblocking;
        inv.environment.emplace_back("VHCAT_SHIM_WRITE_REPORT", path);
        if (fail_at != 0) {
            inv.environment.emplace_back("VHCAT_SHIM_FAIL_WRITE", std::to_string(fail_at));
            inv.environment.emplace_back("VHCAT_SHIM_WRITE_ERROR", std::to_string(error));
        }
        Outcome outcome = run_program(GetParam(), inv);
        report = WriteReport{};
        std::ifstream(path) >> report.writes >> report.failed_at >> report.bytes_before >>
            report.writes_after >> report.handovers >> report.failed_handover >>
            report.handovers_after;
        return outcome;
    }
};

// Whatever write fails and however, the run ends with status 1 and nothing
// on the error stream, the output holds exactly the bytes of the writes
// before it, and no write is tried after it: hcat does not go on rendering
// into a stream that has failed. A write that a signal interrupted, or that
// wrote only part of its bytes, has not failed: the rest is written, and
// the output arrives whole. A vmsplice that the system refuses moved
// nothing: the rest of the run writes, and the output arrives whole. EAGAIN
// from a non-blocking output is waited out.
TEST_P(WriteShimmed, FaultOfAnyWrite)
{
    if (has_launcher())
        GTEST_SKIP() << "needs a native build";
    const struct {
        const char *name;
        int error; // 0 for a short transfer
        bool fails;
        bool refusal = false;     // a vmsplice failing so is refused, and the rest written
        bool nonblocking = false; // standard output non-blocking
    } faults[] = {{"ENOSPC", ENOSPC, true},
                  {"EIO", EIO, true},
                  {"EPIPE", EPIPE, true},
                  {"EAGAIN", EAGAIN, true},
                  {"EAGAIN, non-blocking", EAGAIN, false, false, true},
                  {"EINTR", EINTR, false},
                  {"a short transfer", 0, false},
                  {"EINVAL", EINVAL, true, true},
                  {"ENOSYS", ENOSYS, true, true}};
    const std::vector<std::vector<std::string>> cases = {
        {"big", "A", "big"}, {"wide", "rows", "A"}, {"A", "A"}};
    for (const std::vector<std::string> &operands : cases) {
        const std::string label = testing::PrintToString(operands);
        WriteReport report;
        const Outcome whole = run(operands, 0, 0, report);
        ASSERT_EQ(whole.status, 0) << label;
        ASSERT_GE(report.writes, 1) << label << ": the shim saw no write";
#ifdef __linux__
        // vcat hands the pages of a large input to the pipe.
        if (GetParam() == Program::vcat && operands[0] != "A") {
            ASSERT_GE(report.handovers, 1) << label << ": the shim saw no vmsplice";
        }
#endif
        // The first, the second, one in the middle and the final flush.
        const std::set<long> nths = {1, std::min(2L, report.writes), (report.writes + 1) / 2,
                                     report.writes};
        for (long n : nths) {
            for (const auto &f : faults) {
                const std::string at = label + " write " + std::to_string(n) + " of " +
                                       std::to_string(report.writes) + " meeting " + f.name;
                Outcome outcome = run(operands, n, f.error, report, f.nonblocking);
                EXPECT_EQ(outcome.err, "") << at;
                ASSERT_EQ(report.failed_at, n) << at;
                const bool refused = f.refusal && report.failed_handover == 1;
                if (refused) {
                    EXPECT_EQ(report.handovers_after, 0) << at << ": handed over after a refusal";
                }
                if (!f.fails || refused) {
                    EXPECT_EQ(outcome.status, 0) << at;
                    EXPECT_EQ(difference(outcome.out, whole.out), "") << at;
                    continue;
                }
                EXPECT_EQ(outcome.status, 1) << at;
                EXPECT_EQ(report.writes_after, 0) << at;
                auto before = static_cast<std::size_t>(report.bytes_before);
                EXPECT_LT(before, whole.out.size()) << at;
                EXPECT_EQ(difference(outcome.out, whole.out.substr(0, before)), "") << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WriteShimmed, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
