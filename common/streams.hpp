// SPDX-License-Identifier: MIT
// The standard streams around the output stages: binary mode before any
// data moves, the stream the output goes through, and the final flush that
// tells whether the output arrived.
#pragma once

#include <cstdio>

// Switches standard input and standard output to untranslated mode where
// the platform has a text mode at all and gives standard output a full
// buffer; call it before anything is read or written.
void set_binary_stdio();

// Readies standard output for an output of size bytes and returns the
// stream to write it to. A pipe smaller than the output is enlarged, never
// shrunk. Where the system lets a program make a stream of its own, the
// stream writes nothing more once a write has failed, and waits while a
// non-blocking standard output is full instead of failing.
[[nodiscard]] std::FILE *open_output(long long size);

// Flushes and closes out after an output stage; returns 1 if any write, the
// final flush or the close failed. After a failed write nothing that out
// still holds is written.
[[nodiscard]] int finish_output(std::FILE *out);
