// SPDX-License-Identifier: MIT
// Prints the loaded inputs as the padded columns of a plain-text table.
#include "side_by_side.hpp"

#include <climits>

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

long long table_size(InputTable table, std::int32_t rows)
{
    // Every row is as long as the widths added up, plus its line feed; a
    // table too large to count is as large as can be told.
    long long row = 1;
    for (const InputRecord &record : table.subspan(1))
        row += record.width;
    if (rows <= 0)
        return 0;
    return row > LLONG_MAX / rows ? LLONG_MAX : row * rows;
}

void render_side_by_side(InputTable table, std::int32_t rows, std::FILE *out)
{
    // A row that a failed write cut short ends the table: the stream writes
    // nothing more, and the rows after it would only be rendered unseen.
    for (std::int32_t row = 0; row < rows && std::ferror(out) == 0; ++row) {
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
