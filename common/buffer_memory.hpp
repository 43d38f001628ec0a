// SPDX-License-Identifier: MIT
// The memory beneath an input's buffer: heap, reservations, advice, giving back.
#pragma once

#include <cstddef>

// From 2 MiB on, a buffer is large: it starts page-aligned and its pages
// are faulted in ahead of each read.
inline constexpr std::size_t LARGE_BUFFER = std::size_t{1} << 21;

// Sets the heap up for the many small buffers of a long operand list.
void prepare_heap();

// Reserves size bytes of address space alone, for a buffer that never moves
// and whose pages are given to it as it fills. Returns nullptr where the
// system refuses so much address space, or has no such mapping.
[[nodiscard]] unsigned char *reserve_buffer(std::size_t size);

// Grows a buffer from the heap (or allocates one from nullptr) to size
// bytes, keeping at least its first used bytes. Returns nullptr when
// refused; data stays as it was.
[[nodiscard]] void *grow_buffer(void *data, std::size_t used, std::size_t size);

// Faults in the pages of the size bytes at data, in a buffer of reserved
// bytes, before they are read into.
void fault_in(const unsigned char *data, std::size_t size, std::size_t reserved);

// Gives back what a reservation of reserved bytes holds past its first
// kept bytes.
void give_back_tail(unsigned char *data, std::size_t kept, std::size_t reserved);

// Shrinks a buffer from the heap to size bytes. Returns the buffer, which a
// refusal leaves as it was.
[[nodiscard]] unsigned char *trim_buffer(unsigned char *data, std::size_t size);
