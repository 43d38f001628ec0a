// SPDX-License-Identifier: MIT
// Writes the loaded inputs one after another, byte for byte.
#include "concatenated.hpp"

long long concatenated_size(InputTable table)
{
    long long size = 0;
    for (const InputRecord &record : table.subspan(1))
        size += record.length;
    return size;
}

void write_concatenated(InputTable table, Output &out)
{
    // After a failed write the output must end where it failed.
    for (const InputRecord &record : table.subspan(1)) {
        write_finished(out, record.data, static_cast<std::size_t>(record.length));
        if (output_failed(out))
            return;
    }
}
