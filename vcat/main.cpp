// SPDX-License-Identifier: MIT
// vcat: writes its inputs to standard output one after another.
#include "concatenated.hpp"
#include "streams.hpp"

#include <cstdio>

int main(int argc, char *argv[])
{
    set_binary_stdio();
    InputTable table;
    if (load_inputs(argc, argv, LoadOptions{.measure = false}, table) != 0)
        return 1;
    std::FILE *out = open_output(concatenated_size(table));
    write_concatenated(table, out);
    return finish_output(out);
}
