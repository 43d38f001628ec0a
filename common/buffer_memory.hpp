// SPDX-License-Identifier: MIT
// The memory room: where the buffer of each input lives, how it grows, and when it is done.
#pragma once

#include "input_table.hpp"

#include <cstddef>
#include <cstdint>

// The buffer of the largest capacity a record can hold, with its sentinel.
inline constexpr std::size_t LARGEST_BUFFER =
    std::size_t{INT32_MAX / READ_CHUNK} * std::size_t{READ_CHUNK} + 1;

// The largest arena: a run's arenas grow from its first need, each at least
// twice the last, up to this. A 32-bit process stops lower, so as to leave
// address space to the rest of the process.
#if SIZE_MAX > UINT32_MAX
inline constexpr std::size_t ARENA_SIZE = std::size_t{64} << 30;
#else
inline constexpr std::size_t ARENA_SIZE = std::size_t{256} << 20;
#endif

// The buffer being loaded. Its loader holds it from the first growth to
// the finish, and only the functions below change it.
struct GrowingBuffer {
    unsigned char *data; // nullptr before the first growth
    std::size_t room;    // the bytes it can hold where it lies
    int arena = -1;      // the arena it lies in, or -1 on the heap
};

// Sets the heap up for the many small buffers of a long operand list.
void prepare_heap();

// Grows buffer, of which the first used bytes are content, to hold at least
// needed bytes, and makes them ready to be read into. size_hint is the
// input's size when it is known ahead, otherwise -1. Returns false when it
// cannot grow; the buffer then ends at used bytes, and data stays valid.
[[nodiscard]] bool grow_buffer(GrowingBuffer &buffer, std::size_t used, std::size_t needed,
                               long long size_hint);

// A finished buffer: where it ends up, and the bytes it holds there.
struct FinishedBuffer {
    unsigned char *data;
    std::size_t room; // at least the size it was finished at
};

// Finishes buffer at size bytes, the content and its sentinel, giving what
// lies beyond them to the next buffer.
[[nodiscard]] FinishedBuffer finish_buffer(GrowingBuffer &buffer, std::size_t size);

// Gives back a finished buffer. The programs keep theirs to the end; tests
// that load many buffers give them back.
void release_buffer(unsigned char *data);
