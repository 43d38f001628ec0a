// SPDX-License-Identifier: MIT
// A write shim for the test build of the programs: it fails the N-th write
// to standard output with a chosen error, counts the writes tried after
// that one, and writes what it saw to a file at exit. The programs are
// linked with the linker's --wrap=write, so the programs' own writes reach
// it in a static link and a dynamic one alike.
//
//   VHCAT_SHIM_FAIL_WRITE=N        the N-th write to descriptor 1 fails
//   VHCAT_SHIM_WRITE_ERROR=E       with errno E (a number), EIO if not given
//   VHCAT_SHIM_WRITE_REPORT=path   at exit, "writes failed_at bytes_before
//                                  writes_after" there
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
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

// Writes the counts where VHCAT_SHIM_WRITE_REPORT says, with no allocation.
__attribute__((destructor)) void report()
{
    const char *path = std::getenv("VHCAT_SHIM_WRITE_REPORT");
    if (path == nullptr)
        return;
    char line[128];
    int n = std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", writes, failed_at, bytes_before,
                          writes_after);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t ignored = __real_write(fd, line, static_cast<std::size_t>(n));
    (void)ignored;
    close(fd);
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
        errno = error;
        return -1;
    }
    ssize_t n = __real_write(fd, data, size);
    if (failed_at == 0 && n > 0)
        bytes_before += n;
    return n;
}
