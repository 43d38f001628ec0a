// SPDX-License-Identifier: MIT
// The concatenated output stage of vcat.
#pragma once

#include "input_table.hpp"

// Writes every operand's content in argument order, nothing between.
void write_concatenated(InputTable table);
