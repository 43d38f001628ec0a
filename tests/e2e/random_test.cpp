// SPDX-License-Identifier: MIT
// Both programs run on seeded random files, operands and standard input,
// their output compared with a small model of it written here.
#include "run_program.hpp"

#include "../support/difference.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The default seed is fixed so that every run checks the same cases;
// E2E_RANDOM_SEED and E2E_RANDOM_CASES pick others. Case i uses seed
// base + i, so one failing case replays alone with its seed and a count of 1.
constexpr std::uint64_t DEFAULT_SEED = 20240611;
constexpr std::uint64_t DEFAULT_CASES = 300;
// An emulator takes far longer to start a program.
constexpr std::uint64_t DEFAULT_CASES_LAUNCHED = 30;

std::uint64_t setting(const char *name, std::uint64_t fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// Draws are taken modulo by hand: the standard distributions may differ
// between libraries, and a seed must mean the same case everywhere.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}

    std::size_t below(std::size_t n)
    {
        return static_cast<std::size_t>(engine_() % n);
    }

private:
    std::mt19937_64 engine_;
};

char line_byte(Draw &draw)
{
    constexpr char CONTROLS[] = {'\r', '\0', '\t', '\x1a', ' '};
    switch (draw.below(4)) {
    case 0:
        return static_cast<char>('a' + draw.below(26));
    case 1:
        return CONTROLS[draw.below(sizeof CONTROLS)];
    case 2:
        return static_cast<char>(128 + draw.below(128));
    default:
        char c = static_cast<char>(draw.below(256));
        return c == '\n' ? 'n' : c;
    }
}

std::size_t line_length(Draw &draw)
{
    // Some lines cross the loader's 65536-byte read chunk.
    constexpr std::size_t LONG_LENGTHS[] = {65535, 65536, 65537, 70001, 2 * 65536 + 3};
    if (draw.below(40) == 0)
        return LONG_LENGTHS[draw.below(std::size(LONG_LENGTHS))];
    if (draw.below(4) == 0)
        return 0;
    return 1 + draw.below(12);
}

std::string random_content(Draw &draw)
{
    switch (draw.below(10)) {
    case 0:
        return "";
    case 1: {
        std::string feeds(1 + draw.below(3), '\n');
        return feeds;
    }
    default:
        break;
    }
    std::string content;
    std::size_t lines = 1 + draw.below(6);
    for (std::size_t i = 0; i < lines; ++i) {
        if (i > 0)
            content += '\n';
        std::size_t length = line_length(draw);
        for (std::size_t j = 0; j < length; ++j)
            content += line_byte(draw);
        if (draw.below(5) == 0)
            content += '\r';
    }
    if (draw.below(3) != 0)
        content += '\n';
    return content;
}

std::vector<std::string> lines_of(const std::string &content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t feed = content.find('\n', start);
        if (feed == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, feed - start));
        start = feed + 1;
    }
    return lines;
}

std::string side_by_side(const std::vector<std::string> &contents)
{
    std::vector<std::vector<std::string>> columns;
    std::vector<std::size_t> widths;
    std::size_t rows = 0;
    for (const std::string &content : contents) {
        columns.push_back(lines_of(content));
        std::size_t width = 0;
        for (const std::string &line : columns.back())
            width = std::max(width, line.size());
        widths.push_back(width);
        rows = std::max(rows, columns.back().size());
    }
    std::string out;
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::string line = row < columns[c].size() ? columns[c][row] : "";
            out += line + std::string(widths[c] - line.size(), ' ');
        }
        out += '\n';
    }
    return out;
}

struct Expected {
    std::string vcat;
    std::string hcat;
    int status;
};

// The files are named f0..f3; the operands draw from them, "-", and now
// and then a name that no file has.
struct RandomCase {
    std::vector<std::string> files;
    std::string input;
    std::vector<std::string> operands;
};

RandomCase random_case(std::uint64_t seed)
{
    Draw draw(seed);
    RandomCase c;
    std::size_t file_count = 1 + draw.below(4);
    for (std::size_t i = 0; i < file_count; ++i)
        c.files.push_back(random_content(draw));
    c.input = random_content(draw);
    std::size_t operand_count = draw.below(7);
    for (std::size_t i = 0; i < operand_count; ++i) {
        std::size_t pick = draw.below(20);
        if (pick == 0)
            c.operands.push_back("gone" + std::to_string(draw.below(2)));
        else if (pick < 4)
            c.operands.emplace_back("-");
        else
            c.operands.push_back("f" + std::to_string(draw.below(file_count)));
    }
    return c;
}

// The content an operand other than a missing one names.
const std::string &content_of(const RandomCase &c, const std::string &operand)
{
    return operand == "-" ? c.input : c.files[std::stoul(operand.substr(1))];
}

Expected expected_of(const RandomCase &c)
{
    std::vector<std::string> contents;
    for (const std::string &operand : c.operands) {
        if (operand.starts_with("gone"))
            return {"Can not open " + operand + "\n", "Can not open " + operand + "\n", 1};
        contents.push_back(content_of(c, operand));
    }
    std::string joined;
    for (const std::string &content : contents)
        joined += content;
    return {joined, side_by_side(contents), 0};
}

// The replay settings, the operands and the size of each input they read:
// loading stops at a missing file, and what no operand reads is left out.
std::string describe(std::uint64_t seed, const RandomCase &c)
{
    std::string text = "E2E_RANDOM_SEED=" + std::to_string(seed) +
                       " E2E_RANDOM_CASES=1 replays this case; operands " +
                       testing::PrintToString(c.operands);
    std::vector<std::string> read;
    for (const std::string &operand : c.operands) {
        if (operand.starts_with("gone"))
            break;
        if (std::find(read.begin(), read.end(), operand) != read.end())
            continue;
        text += (read.empty() ? "; sizes: " : ", ") + operand + " " +
                std::to_string(content_of(c, operand).size());
        read.push_back(operand);
    }
    return text;
}

TEST(RandomInputs, BothProgramsMatchTheModel)
{
    const std::uint64_t base = setting("E2E_RANDOM_SEED", DEFAULT_SEED);
    const std::uint64_t cases =
        setting("E2E_RANDOM_CASES", has_launcher() ? DEFAULT_CASES_LAUNCHED : DEFAULT_CASES);
    TempDir dir;
    for (std::uint64_t i = 0; i < cases; ++i) {
        const std::uint64_t seed = base + i;
        RandomCase c = random_case(seed);
        for (std::size_t f = 0; f < c.files.size(); ++f)
            dir.write("f" + std::to_string(f), c.files[f]);
        Expected expected = expected_of(c);

        const struct {
            Program program;
            const std::string &out;
        } runs[] = {{Program::vcat, expected.vcat}, {Program::hcat, expected.hcat}};
        for (const auto &run : runs) {
            Invocation inv;
            inv.operands = c.operands;
            inv.input = c.input;
            inv.cwd = dir.path().string();
            Outcome outcome = run_program(run.program, inv);
            const char *name = program_name(run.program);
            EXPECT_EQ(difference(outcome.out, run.out), "") << name << ": " << describe(seed, c);
            EXPECT_EQ(outcome.status, expected.status) << name << ": " << describe(seed, c);
            EXPECT_EQ(outcome.err, "") << name << ": " << describe(seed, c);
        }
        // One failing case is enough to go on with; the rest would repeat it.
        if (HasFailure())
            return;
    }
}

} // namespace
