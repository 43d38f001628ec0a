// SPDX-License-Identifier: MIT
// Inputs of a gigabyte and more: the largest that loads, the first that does
// not, and a large file under an address-space limit a little above its
// size. Each needs one to two GiB of memory, so they run only when
// E2E_SIZE_LIMIT=1 asks for them, as a step of their own, one at a time.
#include "run_program.hpp"

#include "../support/sparse_file.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr off_t LARGEST_INPUT = 2147418111;
constexpr std::size_t MIB = std::size_t{1} << 20;

class SizeLimit : public testing::Test {
protected:
    void SetUp() override
    {
        const char *wanted = std::getenv("E2E_SIZE_LIMIT");
        if (wanted == nullptr || std::string_view(wanted) != "1")
            GTEST_SKIP() << "set E2E_SIZE_LIMIT=1 to run the 2 GiB inputs";
#ifdef E2E_SANITIZED
        GTEST_SKIP() << "needs a plain native build";
#endif
        if (has_launcher())
            GTEST_SKIP() << "needs a plain native build";
        dir.write("A", "ab\nxyz\n");
    }

    // A run on the one operand big under address_limit, its output into a file.
    [[nodiscard]] Invocation writing_big(std::size_t address_limit) const
    {
        Invocation inv;
        inv.operands = {"big"};
        inv.cwd = dir.path().string();
        inv.stdout_path = dir.write("out", "");
        inv.address_limit = address_limit;
        return inv;
    }

    TempDir dir;
};

TEST_F(SizeLimit, VcatWritesTheLargestInputWhole)
{
    ASSERT_TRUE(make_sparse(dir.write("big", ""), LARGEST_INPUT));
    Invocation inv = writing_big(2240 * MIB);
    Outcome outcome = run_program(Program::vcat, inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(holds_nuls_then(inv.stdout_path, LARGEST_INPUT, ""));
}

TEST_F(SizeLimit, BothWriteA1000MiBFileUnderA1100MiBLimit)
{
    constexpr off_t size = off_t{1000} << 20;
    ASSERT_TRUE(make_sparse(dir.write("big", ""), size));
    // hcat sees one line as wide as the file, and ends it.
    for (auto [program, tail] :
         {std::pair<Program, const char *>{Program::hcat, "\n"}, {Program::vcat, ""}}) {
        Invocation inv = writing_big(1100 * MIB);
        Outcome outcome = run_program(program, inv);
        EXPECT_EQ(outcome.status, 0) << program_name(program);
        EXPECT_EQ(outcome.err, "") << program_name(program);
        EXPECT_TRUE(holds_nuls_then(inv.stdout_path, size, tail)) << program_name(program);
    }
}

TEST_F(SizeLimit, OneByteMoreFailsSilently)
{
    ASSERT_TRUE(make_sparse(dir.write("big", ""), LARGEST_INPUT + 1));
    for (Program program : {Program::hcat, Program::vcat}) {
        Invocation inv;
        inv.operands = {"A", "big"};
        inv.cwd = dir.path().string();
        Outcome outcome = run_program(program, inv);
        EXPECT_EQ(outcome.status, 1) << program_name(program);
        EXPECT_EQ(outcome.out, "") << program_name(program);
        EXPECT_EQ(outcome.err, "") << program_name(program);
    }
}

} // namespace
