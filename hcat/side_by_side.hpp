// SPDX-License-Identifier: MIT
// The side-by-side output stage of hcat.
#pragma once

#include "input_table.hpp"

#include <cstdio>

// The largest line count of the operands' records: the number of rows.
[[nodiscard]] std::int32_t row_count(InputTable table);

// The bytes of the table of rows rows.
[[nodiscard]] long long table_size(InputTable table, std::int32_t rows);

// Prints rows rows of padded columns to out, one per operand, moving each
// cursor; stops after the row in which a write failed.
void render_side_by_side(InputTable table, std::int32_t rows, std::FILE *out);
