// SPDX-License-Identifier: MIT
// The floor of loading an input whole, then writing it, with plain read and
// write: the named file, or standard input, into one buffer that never moves,
// then all of it to standard output. The benchmarks divide vcat's times by
// this program's, with huge pages or, given --small-pages first, without,
// whichever is faster in the state measured; given --vmsplice (after
// --small-pages, if both), it hands the buffer's pages to an output pipe
// instead of writing them, the floor of vcat's way into a pipe.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::size_t LARGEST = std::size_t{1} << 31;
// Reads of 64 KiB, as vcat's, which the design keeps: the floor is that of
// the design, and what larger reads would gain is measured on its own.
constexpr std::size_t CHUNK = std::size_t{1} << 16;

// Gives the kernel advice on the pages that hold size bytes at data, from
// the start of the system's page that holds data.
[[maybe_unused]] void advise(char *data, std::size_t size, int advice)
{
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::size_t into = reinterpret_cast<std::uintptr_t>(data) % page;
    madvise(data - into, size + into, advice);
}

} // namespace

int main(int argc, char *argv[])
{
    bool huge = !(argc > 1 && std::strcmp(argv[1], "--small-pages") == 0);
    if (!huge) {
        --argc;
        ++argv;
    }
    bool hand_over = argc > 1 && std::strcmp(argv[1], "--vmsplice") == 0;
    if (hand_over) {
        --argc;
        ++argv;
    }
    int in = argc > 1 ? open(argv[1], O_RDONLY) : STDIN_FILENO;
    if (in < 0)
        return 1;
#ifdef F_SETPIPE_SZ
    fcntl(in, F_SETPIPE_SZ, 1 << 20);
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    // The whole buffer at once, as address space only; its pages are given
    // as they are faulted in.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
    flags |= MAP_NORESERVE;
#endif
    void *mapped = mmap(nullptr, LARGEST, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED)
        return 1;
    auto *buffer = static_cast<char *>(mapped);
#ifdef MADV_HUGEPAGE
    if (huge)
        advise(buffer, LARGEST, MADV_HUGEPAGE);
#endif
    std::size_t length = 0;
    for (;;) {
        if (length + CHUNK > LARGEST)
            return 1;
#ifdef MADV_POPULATE_WRITE
        // A page fault inside a pipe's read keeps its writer waiting.
        advise(buffer + length, CHUNK, MADV_POPULATE_WRITE);
#endif
        ssize_t n = read(in, buffer + length, CHUNK);
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    for (std::size_t written = 0; written < length;) {
        ssize_t n = -1;
        if (hand_over) {
#ifdef SPLICE_F_GIFT
            iovec piece{buffer + written, length - written};
            n = vmsplice(STDOUT_FILENO, &piece, 1, 0);
#endif
        } else {
            n = write(STDOUT_FILENO, buffer + written, length - written);
        }
        if (n < 0)
            return 1;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}
