// SPDX-License-Identifier: MIT
// Prints the loaded inputs as the padded columns of a plain-text table.
#include "side_by_side.hpp"

#ifdef _WIN32
#define putc_unlocked _putc_nolock
#endif

std::int32_t row_count(InputTable table)
{
    std::int32_t rows = 0;
    for (const InputRecord &record : table.subspan(1))
        if (record.lines > rows)
            rows = record.lines;
    return rows;
}

void render_side_by_side(InputTable table, std::int32_t rows, std::FILE *out)
{
    for (std::int32_t row = 0; row < rows; ++row) {
        for (InputRecord &record : table.subspan(1)) {
            std::int32_t printed = 0;
            if (record.cursor < record.data + record.length) {
                // The sentinel after the content ends the last line too.
                const unsigned char *line = record.cursor;
                unsigned char *p = record.cursor;
                while (*p != '\n')
                    putc_unlocked(*p++, out);
                printed = static_cast<std::int32_t>(p - line);
                record.cursor = p + 1;
            }
            for (; printed < record.width; ++printed)
                putc_unlocked(' ', out);
        }
        putc_unlocked('\n', out);
    }
}
