// SPDX-License-Identifier: MIT
// A write shim for the test build of the programs: it fails the N-th write
// to standard output with a chosen error, or cuts it short, counts the
// writes tried after that one, and writes what it saw to a file at exit.
// The programs are linked with the linker's --wrap=write, so the programs'
// own writes reach it in a static link and a dynamic one alike.
//
//   VHCAT_SHIM_FAIL_WRITE=N        the N-th write to descriptor 1 fails
//   VHCAT_SHIM_WRITE_ERROR=E       with errno E (a number), EIO if not
//                                  given; with 0 it writes the first half
//                                  of its bytes, rounded up, instead
//   VHCAT_SHIM_WRITE_REPORT=path   at exit, "writes failed_at bytes_before
//                                  writes_after" there
#include "shim_report.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <unistd.h>

extern "C" ssize_t __real_write(int fd, const void *data, std::size_t size);

namespace {

long writes;       // writes to descriptor 1 tried so far
long fail_at;      // the write to fail, 0 for none
int error = EIO;   // its errno
long failed_at;    // the write that failed, 0 before
long bytes_before; // the bytes written before it
long writes_after; // writes tried after it

__attribute__((constructor)) void arm()
{
    if (const char *n = std::getenv("VHCAT_SHIM_FAIL_WRITE"))
        fail_at = std::strtol(n, nullptr, 10);
    if (const char *e = std::getenv("VHCAT_SHIM_WRITE_ERROR"))
        error = static_cast<int>(std::strtol(e, nullptr, 10));
}

__attribute__((destructor)) void report()
{
    write_report("VHCAT_SHIM_WRITE_REPORT", {writes, failed_at, bytes_before, writes_after});
}

} // namespace

extern "C" ssize_t __wrap_write(int fd, const void *data, std::size_t size)
{
    if (fd != STDOUT_FILENO)
        return __real_write(fd, data, size);
    ++writes;
    if (failed_at != 0) {
        ++writes_after;
    } else if (writes == fail_at) {
        failed_at = writes;
        if (error == 0)
            return __real_write(fd, data, (size + 1) / 2);
        errno = error;
        return -1;
    }
    ssize_t n = __real_write(fd, data, size);
    if (failed_at == 0 && n > 0)
        bytes_before += n;
    return n;
}
