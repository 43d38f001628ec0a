// SPDX-License-Identifier: MIT
// The standard streams: binary mode where the platform translates, a full
// output buffer, larger pipes, and the final flush that tells whether the
// output arrived.
#include "streams.hpp"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

// Operands reach the program exactly as given: the MinGW start-up code must
// not expand wildcards in them.
extern "C" {
int _dowildcard = 0;
}
#else
#include <fcntl.h>
#include <unistd.h>
#endif

void set_binary_stdio()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Through a pipe of the default 64 KiB the process at the other end is
    // woken for every 64 KiB: the writer into standard input as it is read
    // whole, and the reader of the output, written in one go after loading.
    // Larger pipes, where the system has the call and allows the size, let
    // each take more at once; where it refuses, nothing changes.
#ifdef F_SETPIPE_SZ
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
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

int finish_output()
{
    // Some file systems report a failed write only at the close. Once all is
    // flushed, a descriptor that was never open has lost nothing.
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 && errno != EBADF)
        failed = true;
    return failed ? 1 : 0;
}
