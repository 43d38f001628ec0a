// SPDX-License-Identifier: MIT
// The concatenated output stage of vcat.
#pragma once

#include "input_table.hpp"

#include <cstdio>

// Writes every operand's content to out in argument order, nothing between.
void write_concatenated(InputTable table, std::FILE *out);
