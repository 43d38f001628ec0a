// SPDX-License-Identifier: MIT
// The standard streams: binary mode where the platform translates, a full
// output buffer, a pipe as large as the output needs, a stream that stops
// at the first failed write, and the final flush that tells whether the
// output arrived.
#include "streams.hpp"

#include <cerrno>
#include <cstdlib>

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
#if defined(VHCAT_HAS_FOPENCOOKIE) && __has_include(<poll.h>)
#include <poll.h>
#define HAVE_OWN_STREAM 1
#endif
#endif

namespace {

// Through a pipe of the default 64 KiB the reader of the output is woken
// for every 64 KiB; a pipe of 1 MiB lets it take more at once. Every pipe
// counts against its user's quota of pipe memory, so a pipe is enlarged
// only for an output larger than it, never beyond 1 MiB, and never shrunk;
// where the system refuses, it stays as it was.
constexpr int LARGE_PIPE = 1 << 20;

void grow_pipe([[maybe_unused]] int fd, [[maybe_unused]] long long size)
{
#ifdef F_GETPIPE_SZ
    int current = fcntl(fd, F_GETPIPE_SZ);
    if (current < 0 || current >= LARGE_PIPE || size <= current)
        return;
    fcntl(fd, F_SETPIPE_SZ, size < LARGE_PIPE ? static_cast<int>(size) : LARGE_PIPE);
#endif
}

#ifdef HAVE_OWN_STREAM
// Set by the first write that fails; from then on nothing is written, so
// that the output stays a prefix of the whole.
bool write_failed;

// Writes data to standard output. A non-blocking standard output that is
// full is waited for with poll, as a blocking one would wait in the write;
// EAGAIN from a blocking one is a timeout the system chose, and fails.
// Returns the bytes written: size, or fewer when a write failed, which the
// stream then records as its error.
ssize_t write_output(void * /*cookie*/, const char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size && !write_failed) {
        ssize_t n = write(STDOUT_FILENO, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int flags = fcntl(STDOUT_FILENO, F_GETFL);
        bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && flags != -1 &&
                    (flags & O_NONBLOCK) != 0;
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        while (full && poll(&out, 1, -1) < 0)
            full = errno == EINTR;
        write_failed = !full;
    }
    return static_cast<ssize_t>(done);
}
#endif

} // namespace

void set_binary_stdio()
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

std::FILE *open_output(long long size)
{
    grow_pipe(STDOUT_FILENO, size);
#ifdef HAVE_OWN_STREAM
    // The C library's stream drops what it holds when a write fails and
    // writes whatever comes after, which would splice the output; its
    // write would also fail where a non-blocking output is only full.
    // Only a failed load has used standard output's stream, and then no
    // output stage runs, so the own stream writes to the descriptor alone;
    // standard output's stream still closes it.
    static char buffer[std::size_t{1} << 16];
    cookie_io_functions_t io{nullptr, write_output, nullptr, nullptr};
    if (fcntl(STDOUT_FILENO, F_GETFL) != -1) {
        if (std::FILE *stream = fopencookie(nullptr, "w", io)) {
            std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
            return stream;
        }
    }
#endif
    return stdout;
}

int finish_output(std::FILE *out)
{
    // Without a stream of its own, what the C library's stream holds after a
    // failed write would still be written at the exit: the run ends at once.
    bool failed = std::ferror(out) != 0;
#ifndef HAVE_OWN_STREAM
    if (failed)
        std::_Exit(1);
#endif
    // Some file systems report a failed write only at the close. Once all is
    // flushed, a descriptor that was never open has lost nothing.
    failed = std::fflush(out) != 0 || std::ferror(out) != 0 || failed;
    if (out != stdout && std::fclose(out) != 0)
        failed = true;
    if (std::fclose(stdout) != 0 && errno != EBADF)
        failed = true;
    return failed ? 1 : 0;
}
