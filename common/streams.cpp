// SPDX-License-Identifier: MIT
// The standard streams: binary mode where the platform translates, and the
// final flush that tells whether the output arrived.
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
}
#else
void set_binary_stdio() {}
#endif

int finish_output()
{
    return std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ? 1 : 0;
}
