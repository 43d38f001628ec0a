// SPDX-License-Identifier: MIT
// hcat: prints its inputs side by side, each column padded to its widest line.
#include "side_by_side.hpp"
#include "streams.hpp"

#include <cstdio>

int main(int argc, char *argv[])
{
    set_binary_stdio();
    InputTable table;
    if (load_inputs(argc, argv, LoadOptions{.measure = true}, table) != 0)
        return 1;
    render_side_by_side(table, row_count(table), stdout);
    return finish_output();
}
