// SPDX-License-Identifier: MIT
// Writes the benchmark's inputs: reproducible text from a fixed seed, so that
// every run measures the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift64*: small, fast and the same on every machine.
struct Random {
    std::uint64_t state;
};

std::uint64_t next(Random &random)
{
    random.state ^= random.state >> 12;
    random.state ^= random.state << 25;
    random.state ^= random.state >> 27;
    return random.state * 2685821657736338717ULL;
}

std::uint64_t below(Random &random, std::uint64_t bound)
{
    return next(random) % bound;
}

// Fills out with whole lines of 0 .. max_line printable bytes, each ended by
// a line feed, cut to exactly size bytes.
void make_text(Random &random, std::size_t size, std::uint64_t max_line, std::vector<char> &out)
{
    out.resize(size);
    std::size_t at = 0;
    while (at < size) {
        std::size_t line = below(random, max_line + 1);
        for (std::size_t k = 0; k < line && at < size; ++k)
            out[at++] = static_cast<char>(' ' + below(random, 95));
        if (at < size)
            out[at++] = '\n';
    }
}

int write_file(const std::string &path, const std::vector<char> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

} // namespace

// make_input text SEED BYTES PATH         one text file of lines of 0-120 bytes
// make_input files SEED COUNT MAX DIR     COUNT files of 0 .. MAX bytes, DIR/0 ...
int main(int argc, char *argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "text") == 0) {
        Random random{std::strtoull(argv[2], nullptr, 10) | 1};
        std::vector<char> bytes;
        make_text(random, std::strtoull(argv[3], nullptr, 10), 120, bytes);
        return write_file(argv[4], bytes);
    }
    if (argc == 6 && std::strcmp(argv[1], "files") == 0) {
        Random random{std::strtoull(argv[2], nullptr, 10) | 1};
        unsigned long count = std::strtoul(argv[3], nullptr, 10);
        std::uint64_t max = std::strtoull(argv[4], nullptr, 10);
        std::vector<char> bytes;
        for (unsigned long i = 0; i < count; ++i) {
            make_text(random, below(random, max + 1), 120, bytes);
            if (write_file(std::string(argv[5]) + "/" + std::to_string(i), bytes) != 0)
                return 1;
        }
        return 0;
    }
    std::fputs("usage: make_input text SEED BYTES PATH | files SEED COUNT MAX DIR\n", stderr);
    return 2;
}
