// SPDX-License-Identifier: MIT
// Large inputs in the quick suite: a file that loads under an address-space
// limit only a little above its size, and a long input through a pipe.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/sparse_file.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LargeInput, FileLoadsUnderALimitALittleAboveItsSize)
{
    // Sanitizer runtimes and emulators reserve far more address space than
    // the limit allows, so this runs on plain native builds only.
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "needs a plain native build";
#endif
    if (has_launcher())
        GTEST_SKIP() << "needs a plain native build";
    constexpr off_t size = off_t{200} << 20;
    TempDir dir;
    ASSERT_TRUE(make_sparse(dir.write("big", ""), size));
    // hcat sees one line as wide as the file, and ends it.
    for (auto [program, tail] :
         {std::pair<Program, const char *>{Program::hcat, "\n"}, {Program::vcat, ""}}) {
        Invocation inv;
        inv.operands = {"big"};
        inv.cwd = dir.path().string();
        inv.stdout_path = dir.write("out", "");
        inv.address_limit = std::size_t{256} << 20;
        Outcome outcome = run_program(program, inv);
        EXPECT_EQ(outcome.status, 0) << program_name(program);
        EXPECT_EQ(outcome.err, "") << program_name(program);
        EXPECT_TRUE(holds_nuls_then(inv.stdout_path, size, tail)) << program_name(program);
    }
}

TEST(LargeInput, VcatCopiesALongPipeWhole)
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

} // namespace
