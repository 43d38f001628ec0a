// SPDX-License-Identifier: MIT
// The concatenated output stage of vcat.
#pragma once

#include "input_table.hpp"
#include "output.hpp"

// The bytes of the whole output: the operands' lengths added up.
[[nodiscard]] long long concatenated_size(InputTable table);

// Writes every operand's content to out in argument order, nothing between,
// and stops at the first write that fails.
void write_concatenated(InputTable table, Output &out);
