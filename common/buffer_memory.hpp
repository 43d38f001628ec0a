// SPDX-License-Identifier: MIT
// The memory room: where the buffer of each input lives, how it grows, and when it is done.
#pragma once

#include "input_table.hpp"

#include <cstddef>

// The buffer of the largest capacity a record can hold, with its sentinel.
inline constexpr std::size_t LARGEST_BUFFER =
    std::size_t{INT32_MAX / READ_CHUNK} * std::size_t{READ_CHUNK} + 1;

// Sets the heap up for the many small buffers of a long operand list.
void prepare_heap();

// Grows the buffer being loaded, which holds used bytes at data (nullptr
// for a new buffer), to at least needed bytes, keeping its content, and
// makes them ready to be read into. size_hint is the input's size when it
// is known ahead, otherwise -1. Returns the buffer, which may have moved,
// or nullptr when it cannot grow; data then stays as it was. One buffer
// grows at a time: each is finished before the next is begun.
[[nodiscard]] unsigned char *grow_buffer(const unsigned char *data, std::size_t used,
                                         std::size_t needed, long long size_hint);

// Finishes the buffer being loaded at size bytes, giving back what was
// kept for it beyond them. Returns the buffer.
[[nodiscard]] unsigned char *finish_buffer(unsigned char *data, std::size_t size);

// Gives back a finished buffer. The programs keep theirs to the end; tests
// that load many buffers give them back.
void release_buffer(unsigned char *data);
