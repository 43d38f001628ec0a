// SPDX-License-Identifier: MIT
// The standard streams around the output stages: binary mode before any
// data moves, and the final flush that tells whether the output arrived.
#pragma once

// Switches standard input and standard output to untranslated mode where
// the platform has a text mode at all, gives standard output a full buffer
// and, on Linux, enlarges the pipes of both; call it before anything is
// read or written.
void set_binary_stdio();

// Closes standard output after an output stage; returns 1 if any write, the
// final flush or the close failed.
[[nodiscard]] int finish_output();
