// SPDX-License-Identifier: MIT
// Inputs at the size limit: the largest that loads, and the first that does
// not. Each needs about 2 GiB of memory, so they run only when
// E2E_SIZE_LIMIT=1 asks for them, as a step of their own, one at a time.
#include "run_program.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr off_t LARGEST_INPUT = 2147418111;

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

    // A file of size NUL bytes that takes no room on the disk.
    std::string sparse(const std::string &name, off_t size) const
    {
        std::string path = dir.write(name, "");
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return path;
    }

    TempDir dir;
};

// The number of NUL bytes that the file starts with, read a piece at a time.
off_t leading_nuls(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    std::vector<char> piece(1 << 20);
    off_t count = 0;
    for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
        auto end = piece.begin() + static_cast<std::ptrdiff_t>(n);
        auto other = std::find_if(piece.begin(), end, [](char c) { return c != '\0'; });
        count += other - piece.begin();
        if (other != end)
            break;
    }
    std::fclose(file);
    return count;
}

TEST_F(SizeLimit, VcatWritesTheLargestInputWhole)
{
    sparse("big", LARGEST_INPUT);
    Invocation inv;
    inv.operands = {"big"};
    inv.cwd = dir.path().string();
    inv.stdout_path = dir.write("out", "");
    Outcome outcome = run_program(Program::vcat, inv);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(std::filesystem::file_size(inv.stdout_path), LARGEST_INPUT);
    EXPECT_EQ(leading_nuls(inv.stdout_path), LARGEST_INPUT);
}

TEST_F(SizeLimit, OneByteMoreFailsSilently)
{
    sparse("big", LARGEST_INPUT + 1);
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
