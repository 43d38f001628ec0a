// SPDX-License-Identifier: MIT
// The side-by-side output stage of hcat.
#pragma once

#include "input_table.hpp"
#include "output.hpp"

// The largest line count of the operands' records: the number of rows.
[[nodiscard]] std::int32_t row_count(InputTable table);

// The bytes of the table of rows rows.
[[nodiscard]] long long table_size(InputTable table, std::int32_t rows);

// Prints rows rows of padded columns to out, one per operand, moving each
// cursor; stops within a buffer's worth of characters after a failed write.
void render_side_by_side(InputTable table, std::int32_t rows, Output &out);
