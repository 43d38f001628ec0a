// SPDX-License-Identifier: MIT
// The mode of the standard streams, set before any data moves.
#pragma once

// Switches standard input and standard output to untranslated mode where
// the platform has a text mode at all, and gives standard output a full
// buffer; call it before anything is read or written.
void set_stdio_mode();
