// SPDX-License-Identifier: MIT
// The standard streams' mode: binary where the platform translates, and a
// full output buffer; and, with it, the other start-up setting of the
// Windows C runtime, the wildcard switch.
#include "stdio_mode.hpp"

#include "output.hpp"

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
    // A full buffer of the program's own, of one size everywhere, set
    // before anything is written (docs/performance.md, "The output buffer
    // and the output pipe"; docs/platforms.md, "Console output").
    static char buffer[OUTPUT_BUFFER];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}
