// SPDX-License-Identifier: MIT
// An allocation shim for the test build of the programs: it fails the N-th
// allocation, counts the growths of buffers, the bytes their moves copied
// and the mappings, can fail the close of standard output, and writes what
// it saw to a file at exit.
//
// The programs are linked with the linker's --wrap for each function here,
// so every call of the linked objects reaches the shim: in a static link
// that includes the C library's own calls (a stream's FILE and its buffer),
// in a dynamic one only the programs' own calls. The shim forwards to the
// real function, which the sanitizers' allocator still serves. Counting
// starts with the constructors, before main: the C library's start-up
// allocates before that, and it ends the process when that fails.
//
//   VHCAT_SHIM_FAIL=N        the N-th allocation call (or mapping) fails, ENOMEM
//   VHCAT_SHIM_FAIL_CLOSE=1  fclose(stdout) closes, then reports EIO
//   VHCAT_SHIM_REPORT=path   at exit, "calls failed growths refused mappings copied" there
#include "shim_report.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *data, std::size_t size);
void *__real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void **data, std::size_t alignment, std::size_t size);
int __real_fclose(std::FILE *stream);
void *__real_mmap(void *address, std::size_t size, int protection, int flags, int fd, off_t offset);
void *__real_mmap64(void *address, std::size_t size, int protection, int flags, int fd,
                    off64_t offset);
}

namespace {

long calls;    // allocation calls so far
long fail_at;  // the call to fail, 0 for none
long failed;   // calls failed
long growths;  // reallocations that grew a buffer
long refused;  // reallocations to grow a buffer that failed
long mappings; // mappings of the programs' own that were granted
long copied;   // the bytes that reallocations moved to a new place
bool armed;    // counting has started

__attribute__((constructor)) void arm()
{
    if (const char *n = std::getenv("VHCAT_SHIM_FAIL"))
        fail_at = std::strtol(n, nullptr, 10);
    armed = true;
}

// Counts one allocation call and tells whether it is the one to fail.
bool fails()
{
    if (!armed || ++calls != fail_at)
        return false;
    ++failed;
    errno = ENOMEM;
    return true;
}

__attribute__((destructor)) void report()
{
    write_report("VHCAT_SHIM_REPORT", {calls, failed, growths, refused, mappings, copied});
}

} // namespace

extern "C" {

void *__wrap_malloc(std::size_t size)
{
    return fails() ? nullptr : __real_malloc(size);
}

void *__wrap_calloc(std::size_t count, std::size_t size)
{
    return fails() ? nullptr : __real_calloc(count, size);
}

// A realloc that moves a block copies it, unless the C library has the
// kernel move its pages; counted as copied all the same.
void *__wrap_realloc(void *data, std::size_t size)
{
    std::size_t held = data != nullptr ? malloc_usable_size(data) : 0;
    void *grown = fails() ? nullptr : __real_realloc(data, size);
    if (data != nullptr && size > held)
        ++(grown != nullptr ? growths : refused);
    if (data != nullptr && grown != nullptr && grown != data)
        copied += static_cast<long>(held < size ? held : size);
    return grown;
}

void *__wrap_aligned_alloc(std::size_t alignment, std::size_t size)
{
    return fails() ? nullptr : __real_aligned_alloc(alignment, size);
}

int __wrap_posix_memalign(void **data, std::size_t alignment, std::size_t size)
{
    return fails() ? ENOMEM : __real_posix_memalign(data, alignment, size);
}

// A mapping of the programs' own is an allocation too; the C library's
// allocator maps memory through a name of its own, which is not wrapped.
void *__wrap_mmap(void *address, std::size_t size, int protection, int flags, int fd, off_t offset)
{
    void *mapped = fails() ? MAP_FAILED : __real_mmap(address, size, protection, flags, fd, offset);
    if (mapped != MAP_FAILED)
        ++mappings;
    return mapped;
}

// A 32-bit program built for large files calls mmap by this name.
void *__wrap_mmap64(void *address, std::size_t size, int protection, int flags, int fd,
                    off64_t offset)
{
    void *mapped =
        fails() ? MAP_FAILED : __real_mmap64(address, size, protection, flags, fd, offset);
    if (mapped != MAP_FAILED)
        ++mappings;
    return mapped;
}

int __wrap_fclose(std::FILE *stream)
{
    bool fail = stream == stdout && std::getenv("VHCAT_SHIM_FAIL_CLOSE") != nullptr;
    int closed = __real_fclose(stream);
    if (!fail)
        return closed;
    errno = EIO;
    return EOF;
}
}
