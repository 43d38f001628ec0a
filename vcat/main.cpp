// SPDX-License-Identifier: MIT
// vcat: writes its inputs to standard output one after another.
#include "concatenated.hpp"
#include "output.hpp"
#include "stdio_mode.hpp"

int main(int argc, char *argv[])
{
    set_stdio_mode();
    InputTable table;
    if (load_inputs(argc, argv, LoadOptions{.measure = false}, table) != 0)
        return 1;
    Output &out = open_output(concatenated_size(table));
    write_concatenated(table, out);
    return finish_output(out);
}
