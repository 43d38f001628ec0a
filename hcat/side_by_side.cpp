// SPDX-License-Identifier: MIT
// Prints the loaded inputs as the padded columns of a plain-text table.
#include "side_by_side.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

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

namespace {

// Pads a cell of printed characters to width with spaces; false once a write
// has failed.
bool pad(std::int32_t printed, std::int32_t width, Output &out, std::FILE *stream)
{
    while (printed < width) {
        if (output_failed(out))
            return false;
        std::int32_t stop = printed + std::min(OUTPUT_BUFFER, width - printed);
        for (; printed < stop; ++printed)
            putc_unlocked(' ', stream);
    }
    return true;
}

} // namespace

// Aligned to a cache line, so that its loops do not move with the code
// linked before it (docs/performance.md, "The table loop's alignment").
[[gnu::aligned(64)]] void render_side_by_side(InputTable table, std::int32_t rows, Output &out)
{
    // A cell can be one line of a gigabyte and a row as wide as all the
    // widest lines together, so the verdict is asked at least once for every
    // buffer's worth of characters: a dead output ends the table within a
    // buffer or two instead of taking the rest of it unseen. The stream is a
    // local copy, since for all the compiler knows a store into its buffer
    // could change out, and out.stream would be read for every character.
    std::FILE *stream = out.stream;
    for (std::int32_t row = 0; row < rows && !output_failed(out); ++row) {
        for (InputRecord &record : table.subspan(1)) {
            std::int32_t printed = 0;
            const unsigned char *end = record.data + record.length;
            if (record.cursor < end) {
                // The sentinel after the content ends the last line too.
                unsigned char *p = record.cursor;
                while (*p != '\n') {
                    if (output_failed(out))
                        return;
                    const unsigned char *stop =
                        p + std::min<std::ptrdiff_t>(OUTPUT_BUFFER, end - p);
                    while (p != stop && *p != '\n')
                        putc_unlocked(*p++, stream);
                }
                printed = static_cast<std::int32_t>(p - record.cursor);
                record.cursor = p + 1;
            }
            if (!pad(printed, record.width, out, stream))
                return;
        }
        putc_unlocked('\n', stream);
    }
}
