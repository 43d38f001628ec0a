// SPDX-License-Identifier: MIT
// A write shim for the test build of the programs: it fails the N-th
// transfer to standard output, a write or a vmsplice, with a chosen error,
// or cuts it short, counts the transfers tried after that one, and writes
// what it saw to a file at exit. The programs are linked with the linker's
// --wrap=write and --wrap=vmsplice, so the programs' own calls reach it in
// a static link and a dynamic one alike.
//
//   VHCAT_SHIM_FAIL_WRITE=N        the N-th transfer to descriptor 1 fails
//   VHCAT_SHIM_WRITE_ERROR=E       with errno E (a number), EIO if not
//                                  given; with 0 it moves the first half
//                                  of its bytes, rounded up, instead
//   VHCAT_SHIM_WRITE_REPORT=path   at exit, "transfers failed_at
//                                  bytes_before transfers_after handovers
//                                  failed_handover handovers_after" there
#include "shim_report.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" ssize_t __real_write(int fd, const void *data, std::size_t size);
#ifdef VHCAT_HAS_VMSPLICE
extern "C" ssize_t __real_vmsplice(int fd, const iovec *pieces, std::size_t count,
                                   unsigned int flags);
#endif

namespace {

long transfers;       // writes and vmsplices to descriptor 1 tried so far
long fail_at;         // the transfer to fail, 0 for none
int error = EIO;      // its errno
long failed_at;       // the transfer that failed, 0 before
long bytes_before;    // the bytes moved before it
long transfers_after; // transfers tried after it
long handovers;       // vmsplices to descriptor 1 tried
long failed_handover; // 1 when the transfer that failed was a vmsplice
long handovers_after; // vmsplices tried after it

__attribute__((constructor)) void arm()
{
    if (const char *n = std::getenv("VHCAT_SHIM_FAIL_WRITE"))
        fail_at = std::strtol(n, nullptr, 10);
    if (const char *e = std::getenv("VHCAT_SHIM_WRITE_ERROR"))
        error = static_cast<int>(std::strtol(e, nullptr, 10));
}

__attribute__((destructor)) void report()
{
    write_report("VHCAT_SHIM_WRITE_REPORT", {transfers, failed_at, bytes_before, transfers_after,
                                             handovers, failed_handover, handovers_after});
}

// Counts a transfer of size bytes and tells whether it is the one to fail;
// sets size to the bytes to move when it is to be cut short instead.
bool fails(std::size_t &size)
{
    ++transfers;
    if (failed_at != 0) {
        ++transfers_after;
        return false;
    }
    if (transfers != fail_at)
        return false;
    failed_at = transfers;
    if (error == 0) {
        size = (size + 1) / 2;
        return false;
    }
    errno = error;
    return true;
}

void count_moved(ssize_t n)
{
    if (failed_at == 0 && n > 0)
        bytes_before += n;
}

} // namespace

extern "C" ssize_t __wrap_write(int fd, const void *data, std::size_t size)
{
    if (fd != STDOUT_FILENO)
        return __real_write(fd, data, size);
    if (fails(size))
        return -1;
    ssize_t n = __real_write(fd, data, size);
    count_moved(n);
    return n;
}

#ifdef VHCAT_HAS_VMSPLICE
// The programs hand over one piece per call.
extern "C" ssize_t __wrap_vmsplice(int fd, const iovec *pieces, std::size_t count,
                                   unsigned int flags)
{
    if (fd != STDOUT_FILENO || count != 1)
        return __real_vmsplice(fd, pieces, count, flags);
    ++handovers;
    if (failed_at != 0)
        ++handovers_after;
    iovec piece = *pieces;
    bool before = failed_at == 0;
    bool failing = fails(piece.iov_len);
    if (before && failed_at != 0)
        failed_handover = 1;
    if (failing)
        return -1;
    // The kernel's call stops where the pipe is full, as the reader's pace
    // decides; the shim's moves the whole piece, so that the count of
    // transfers is the same in every run.
    std::size_t moved = 0;
    while (moved < piece.iov_len) {
        iovec rest{static_cast<char *>(piece.iov_base) + moved, piece.iov_len - moved};
        ssize_t n = __real_vmsplice(fd, &rest, 1, flags);
        if (n <= 0) {
            if (moved == 0)
                return n;
            break;
        }
        moved += static_cast<std::size_t>(n);
    }
    count_moved(static_cast<ssize_t>(moved));
    return static_cast<ssize_t>(moved);
}
#endif
