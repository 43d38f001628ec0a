// SPDX-License-Identifier: MIT
// The standard streams' mode: binary where the platform translates, and a
// full output buffer; and, with it, the other start-up setting of the
// Windows C runtime, the wildcard switch.
#include "stdio_mode.hpp"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

// Operands reach the program exactly as given: the MinGW start-up code must
// not expand wildcards in them.
extern "C" {
int _dowildcard = 0;
}
#endif

void set_stdio_mode()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The Windows C runtime leaves standard output unbuffered when it is a
    // console or NUL, so every character hcat writes would be a system call
    // of its own; glibc allocates a buffer of the block size, 4 KiB for a
    // pipe, whatever size it is asked for. A buffer of the program's own is
    // used at its size everywhere. Nothing has been written yet, so the
    // buffer can still be set, and the final flush writes out what is left
    // in it.
    static char buffer[std::size_t{1} << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}
