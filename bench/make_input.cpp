// SPDX-License-Identifier: MIT
// Writes the benchmark's inputs: reproducible text from a fixed seed, so that
// every run measures the same bytes.
#include "generate.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int write_file(const std::string &path, const std::vector<unsigned char> &bytes)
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
        std::vector<unsigned char> bytes(std::strtoull(argv[3], nullptr, 10));
        make_text(random, bytes.size(), bytes.data());
        return write_file(argv[4], bytes);
    }
    if (argc == 6 && std::strcmp(argv[1], "files") == 0) {
        Random random{std::strtoull(argv[2], nullptr, 10) | 1};
        unsigned long count = std::strtoul(argv[3], nullptr, 10);
        std::uint64_t max = std::strtoull(argv[4], nullptr, 10);
        std::vector<unsigned char> bytes;
        for (unsigned long i = 0; i < count; ++i) {
            bytes.resize(below(random, max + 1));
            make_text(random, bytes.size(), bytes.data());
            if (write_file(std::string(argv[5]) + "/" + std::to_string(i), bytes) != 0)
                return 1;
        }
        return 0;
    }
    std::fputs("usage: make_input text SEED BYTES PATH | files SEED COUNT MAX DIR\n", stderr);
    return 2;
}
