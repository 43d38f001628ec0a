// SPDX-License-Identifier: MIT
// The standard streams: binary mode where the platform translates, a full
// output buffer where the platform gives none, and the final flush that
// tells whether the output arrived.
#include "streams.hpp"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

// Operands reach the program exactly as given: the MinGW start-up code must
// not expand wildcards in them.
extern "C" {
int _dowildcard = 0;
}

void set_binary_stdio()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // The C runtime leaves standard output unbuffered when it is a console or
    // NUL, and then every character hcat writes is a system call of its own.
    // Nothing has been written yet, so the buffer can still be set; the final
    // flush writes out what is left in it.
    std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
}
#else
void set_binary_stdio() {}
#endif

int finish_output()
{
    return std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ? 1 : 0;
}
