// SPDX-License-Identifier: MIT
// The table of fully loaded inputs that both programs print from, and its loader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

inline constexpr std::int32_t READ_CHUNK = 65536;
inline constexpr char STDIN_ARGUMENT[] = "-";

struct InputRecord {
    std::int32_t width;
    std::int32_t lines;
    std::int32_t length;
    // The buffer is capacity + 1 bytes, all its own: the content, then a
    // line feed at position length that is not content but ends every
    // forward scan for a line, then what is left of its room.
    std::int32_t capacity;
    unsigned char *data;
    unsigned char *cursor;
};

// One record per argument position; position 0 (the program name) stays zero.
using InputTable = std::span<InputRecord>;

struct LoadOptions {
    bool measure;
};

struct LineCounts {
    std::int32_t lines;
    std::int32_t width;
};

// Loads every operand of argv into table, strictly left to right.
// Returns 0, or 1 after an unopenable or unreadable operand (with its
// message on standard output) or when memory runs out (silently); the
// record of the operand that failed is left empty.
[[nodiscard]] int load_inputs(std::int32_t argc, char *const argv[], LoadOptions options,
                              InputTable &table);

// Returns the first position j in 1 .. i - 1 whose operand equals operand i,
// or 0 when there is none.
[[nodiscard]] std::int32_t find_earlier_twin(char *const argv[], std::int32_t i);

// Reads stream to its end into a zero record and stores the sentinel.
// Returns 1 when the buffer cannot grow, including past the 32-bit limit,
// and then leaves the record empty: no content and no counts.
[[nodiscard]] int read_whole_stream(std::FILE *stream, InputRecord &record);

[[nodiscard]] LineCounts measure_lines(const unsigned char *data, std::int32_t length);
