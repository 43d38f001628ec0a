// SPDX-License-Identifier: MIT
// The output: a pipe as large as the output needs, a stream of the
// program's own that keeps the verdict of its writes and stops at the first
// that fails, pages handed to a pipe, and the final flush and close.
#include "output.hpp"

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#if defined(VHCAT_HAS_FOPENCOOKIE) && __has_include(<poll.h>)
#include <poll.h>
#define HAVE_OWN_STREAM 1
#if defined(VHCAT_HAS_VMSPLICE) && __has_include(<sys/uio.h>)
#include <sys/uio.h>
#define HAVE_PAGE_HANDOVER 1
#endif
#endif
#endif

namespace {

// A larger pipe wakes the reader less often; pipes count against a quota,
// so only up to 1 MiB and never shrunk (docs/performance.md, "The output
// buffer and the output pipe").
constexpr int LARGE_PIPE = 1 << 20;

// Returns whether fd is a pipe, where the system can tell.
bool grow_pipe([[maybe_unused]] int fd, [[maybe_unused]] long long size)
{
#ifdef F_GETPIPE_SZ
    int current = fcntl(fd, F_GETPIPE_SZ);
    if (current < 0)
        return false;
    if (current < LARGE_PIPE && size > current)
        fcntl(fd, F_SETPIPE_SZ, size < LARGE_PIPE ? static_cast<int>(size) : LARGE_PIPE);
    return true;
#else
    return false;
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

// Whether a transfer that moved nothing and failed with error has failed
// the output; otherwise it is tried again.
bool transfer_failed(int error)
{
    if (error == EINTR)
        return false;
    return (error != EAGAIN && error != EWOULDBLOCK) || !wait_until_writable();
}

// Writes data to standard output and records the first write that fails in
// the verdict; from then on nothing is written, so that the output stays a
// prefix of the whole.
ssize_t write_output(void *cookie, const char *data, std::size_t size)
{
    Output &out = *static_cast<Output *>(cookie);
    std::size_t done = 0;
    while (done < size && !out.failed) {
        ssize_t n = write(STDOUT_FILENO, data + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            out.failed = transfer_failed(n < 0 ? errno : 0);
    }
    if (!out.failed)
        return static_cast<ssize_t>(size);
#ifdef __GLIBC__
    // glibc takes a short count for a failure and forbids a negative one.
    return static_cast<ssize_t>(done);
#else
    // musl takes only a negative count for a failure.
    return -1;
#endif
}
#endif

#ifdef HAVE_PAGE_HANDOVER
// Below this, a piece is copied through the stream: handing over its pages
// and the flush before it cost more than the copy saves
// (docs/performance.md, "The output buffer and the output pipe").
constexpr std::size_t LEAST_HANDED_OVER = std::size_t{1} << 14;

// Hands the pages of size bytes at data to the output pipe and returns the
// bytes handed over. A call the system refuses (an old kernel, an emulator
// without it) moved nothing, and the rest of the run writes instead.
std::size_t hand_over(Output &out, const unsigned char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size && !out.failed) {
        iovec piece{const_cast<unsigned char *>(data + done), size - done};
        ssize_t n = vmsplice(STDOUT_FILENO, &piece, 1, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        int error = n < 0 ? errno : 0;
        if (error == ENOSYS || error == EINVAL || error == EBADF || error == EPERM) {
            out.takes_pages = false;
            break;
        }
        out.failed = transfer_failed(error);
    }
    return done;
}
#endif

} // namespace

Output &open_output(long long size)
{
    output = Output{stdout, false, false, false};
    [[maybe_unused]] bool is_pipe = grow_pipe(STDOUT_FILENO, size);
#ifdef HAVE_OWN_STREAM
    // The C library's stream would write on after a failed write, splicing
    // the output. Only a failed load has used standard output's stream, and
    // then no output stage runs; that stream still closes the descriptor.
    static char buffer[OUTPUT_BUFFER];
    cookie_io_functions_t io{nullptr, write_output, nullptr, nullptr};
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags != -1) {
        if (std::FILE *stream = fopencookie(&output, "w", io)) {
            std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
            output.stream = stream;
            output.own_stream = true;
#ifdef HAVE_PAGE_HANDOVER
            // vmsplice on a pipe open only for reading would read it into
            // the buffer instead.
            output.takes_pages = is_pipe && (flags & O_ACCMODE) != O_RDONLY;
#endif
        }
    }
#endif
    return output;
}

void write_finished(Output &out, const unsigned char *data, std::size_t size)
{
#ifdef HAVE_PAGE_HANDOVER
    if (out.takes_pages && size >= LEAST_HANDED_OVER) {
        // What the stream holds comes first.
        if (std::fflush(out.stream) != 0 || out.failed)
            return;
        std::size_t done = hand_over(out, data, size);
        data += done;
        size -= done;
        if (out.failed)
            return;
    }
#endif
    std::fwrite(data, 1, size, out.stream);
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
