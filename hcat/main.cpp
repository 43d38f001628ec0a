// SPDX-License-Identifier: MIT
// hcat: prints its inputs side by side, each column padded to its widest line.
#include "output.hpp"
#include "side_by_side.hpp"
#include "stdio_mode.hpp"

int main(int argc, char *argv[])
{
    set_stdio_mode();
    InputTable table;
    if (load_inputs(argc, argv, LoadOptions{.measure = true}, table) != 0)
        return 1;
    std::int32_t rows = row_count(table);
    Output &out = open_output(table_size(table, rows));
    render_side_by_side(table, rows, out);
    return finish_output(out);
}
