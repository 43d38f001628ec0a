// SPDX-License-Identifier: MIT
// Operands outside ASCII: the program opens the file of exactly that name,
// and the message repeats its bytes. On Windows this holds only when the
// program runs in the UTF-8 code page; a best-fit conversion to a legacy
// code page would turn these names into others or into question marks.
#include "run_program.hpp"

#include "../support/shared_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class Names : public SharedDir<Names, testing::TestWithParam<Program>> {
public:
    static void write_files(const TempDir &files)
    {
        files.write("Ωmega.txt", "omega\n");
        // What a best-fit conversion makes of the name above.
        files.write("Omega.txt", "decoy\n");
        files.write("日本.txt", "nihon\n");
        files.write("Łódź café.txt", "accent\n");
    }

protected:
    static Outcome run(std::vector<std::string> operands)
    {
        Invocation inv;
        inv.operands = std::move(operands);
        return run_in_dir(GetParam(), inv);
    }

    // The output for inputs of one line each: vcat writes the lines one after
    // another, hcat puts them side by side on one row.
    static std::string expected(const std::vector<std::string> &lines)
    {
        std::string out;
        bool vcat = GetParam() == Program::vcat;
        for (const std::string &line : lines)
            out += vcat ? line + "\n" : line;
        return vcat ? out : out + "\n";
    }
};

TEST_P(Names, OperandNamesExactlyItsFile)
{
    const struct {
        std::vector<std::string> operands;
        std::vector<std::string> lines;
    } cases[] = {
        {{"Ωmega.txt"}, {"omega"}},
        {{"Ωmega.txt", "Omega.txt", "Ωmega.txt"}, {"omega", "decoy", "omega"}},
        {{"Omega.txt", "Ωmega.txt"}, {"decoy", "omega"}},
        {{"日本.txt"}, {"nihon"}},
        {{"Łódź café.txt"}, {"accent"}},
        {{"日本.txt", "Łódź café.txt", "日本.txt"}, {"nihon", "accent", "nihon"}},
    };
    for (const auto &c : cases) {
        Outcome outcome = run(c.operands);
        EXPECT_EQ(outcome.out, expected(c.lines)) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.status, 0) << testing::PrintToString(c.operands);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_P(Names, MissingNameIsPrintedAsGiven)
{
    // The second one's best-fit form, Omega.txt, exists.
    const char *names[] = {"日本語.txt", "Ｏmega.txt"};
    for (const char *name : names) {
        Outcome outcome = run({"日本.txt", name});
        EXPECT_EQ(outcome.out, std::string("Can not open ") + name + "\n");
        EXPECT_EQ(outcome.status, 1) << name;
        EXPECT_EQ(outcome.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Names, testing::Values(Program::hcat, Program::vcat),
                         testing::PrintToStringParamName());

} // namespace
