// SPDX-License-Identifier: MIT
// Writes the loaded inputs one after another, byte for byte.
#include "concatenated.hpp"

void write_concatenated(InputTable table, std::FILE *out)
{
    for (const InputRecord &record : table.subspan(1))
        std::fwrite(record.data, static_cast<std::size_t>(record.length), 1, out);
}
