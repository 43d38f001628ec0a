// SPDX-License-Identifier: MIT
// The output: a pipe as large as the output needs, a stream of the
// program's own that keeps the verdict of its writes and stops at the first
// that fails, and the final flush and close that tell whether the output
// arrived.
#include "output.hpp"

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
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

Output output;

#ifdef HAVE_OWN_STREAM
// Waits until a full non-blocking standard output can take more, as a
// blocking one would wait in the write. EAGAIN from a blocking one is a
// timeout the system chose, and fails.
bool wait_until_writable()
{
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags == -1 || (flags & O_NONBLOCK) == 0)
        return false;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    while (poll(&out, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Writes data to standard output, retrying a write that a signal
// interrupted, and records the first write that fails in the verdict; from
// then on nothing is written, so that the output stays a prefix of the
// whole.
ssize_t write_output(void *cookie, const char *data, std::size_t size)
{
    Output &out = *static_cast<Output *>(cookie);
    std::size_t done = 0;
    while (done < size && !out.failed) {
        ssize_t n = write(STDOUT_FILENO, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        int error = n < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        out.failed = (error != EAGAIN && error != EWOULDBLOCK) || !wait_until_writable();
    }
    if (!out.failed)
        return static_cast<ssize_t>(size);
#ifdef __GLIBC__
    // The GNU C library takes a short count for a failure and forbids a
    // negative one, which its large writes would add up as bytes written.
    return static_cast<ssize_t>(done);
#else
    // musl takes only a negative count for a failure.
    return -1;
#endif
}
#endif

} // namespace

Output &open_output(long long size)
{
    output = Output{stdout, false, false};
    grow_pipe(STDOUT_FILENO, size);
#ifdef HAVE_OWN_STREAM
    // The C library's stream drops what it holds when a write fails and
    // writes whatever comes after, which would splice the output; its
    // write would also fail where a non-blocking output is only full.
    // Only a failed load has used standard output's stream, and then no
    // output stage runs, so the own stream writes to the descriptor alone;
    // standard output's stream still closes it.
    static char buffer[OUTPUT_BUFFER];
    cookie_io_functions_t io{nullptr, write_output, nullptr, nullptr};
    if (fcntl(STDOUT_FILENO, F_GETFL) != -1) {
        if (std::FILE *stream = fopencookie(&output, "w", io)) {
            std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
            output.stream = stream;
            output.own_stream = true;
        }
    }
#endif
    return output;
}

int finish_output(Output &out)
{
    // Over the C library's stream, what it holds after a failed write would
    // still be written at the exit: the run ends at once.
    if (!out.own_stream && output_failed(out))
        std::_Exit(1);
    // Some file systems report a failed write only at the close. Once all is
    // flushed, a descriptor that was never open has lost nothing.
    std::fflush(out.stream);
    bool failed = output_failed(out);
    if (out.stream != stdout && std::fclose(out.stream) != 0)
        failed = true;
    if (std::fclose(stdout) != 0 && errno != EBADF)
        failed = true;
    return failed ? 1 : 0;
}
