// SPDX-License-Identifier: MIT
// The memory beneath an input's buffer, each system call behind its feature test.
#include "buffer_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#if !defined(_WIN32) && __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The smallest page of the systems the programs run on.
constexpr std::size_t PAGE = 4096;

#ifdef MADV_POPULATE_WRITE
// Gives the kernel advice on the pages that hold size bytes at data. The
// advice is only a hint, which an older kernel refuses; the buffer stays as
// it is. madvise wants a page-aligned address, which only rounding an
// integer gives.
[[maybe_unused]] void advise(const unsigned char *data, std::size_t size, int advice)
{
    auto address = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t start = address & ~(PAGE - 1);
    std::uintptr_t end = (address + size + PAGE - 1) & ~(PAGE - 1);
    madvise(reinterpret_cast<void *>(start), // NOLINT(performance-no-int-to-ptr)
            end - start, advice);
}
#endif

} // namespace

void prepare_heap()
{
#ifdef __GLIBC__
    // The buffers of small inputs come from the heap, which grows by a pad
    // of 128 KiB otherwise: one system call for nearly every input of a
    // long list. The larger pad costs at most 4 MiB of address space.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

unsigned char *reserve_buffer([[maybe_unused]] std::size_t size)
{
#ifdef MAP_ANONYMOUS
    // Linux counts a private writable mapping against its commit limit
    // unless told that its pages are given only as they are touched.
#ifdef MAP_NORESERVE
    constexpr int lazy = MAP_NORESERVE;
#else
    constexpr int lazy = 0;
#endif
    void *data =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | lazy, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<unsigned char *>(data);
#else
    return nullptr;
#endif
}

// A large buffer starts page-aligned: the kernel copies a read into a
// buffer that sits a few bytes past a page boundary several times slower,
// and realloc keeps that alignment when it remaps the buffer to grow it. A
// buffer that grew on the heap moves to a page boundary once, as it becomes
// large. Windows has no aligned allocation that realloc can resize.
void *grow_buffer(void *data, [[maybe_unused]] std::size_t used, std::size_t size)
{
#ifndef _WIN32
    bool aligned = reinterpret_cast<std::uintptr_t>(data) % PAGE == 0;
    if (size >= LARGE_BUFFER && (data == nullptr || !aligned)) {
        void *moved = std::aligned_alloc(PAGE, (size + PAGE - 1) & ~(PAGE - 1));
        if (moved != nullptr && data != nullptr) {
            std::memcpy(moved, data, used);
            std::free(data);
        }
        return moved;
    }
#endif
    return std::realloc(data, size);
}

// A pipe's read holds the pipe while it copies, so a page fault inside the
// read keeps the writer at the other end waiting. The pages are small:
// huge pages fill faster on memory freed a moment before, but a virtual
// machine that hands free memory back to its host gets them back several
// times slower than small pages once it has sat idle for a few seconds, and
// a program cannot tell which it will get.
void fault_in([[maybe_unused]] const unsigned char *data, [[maybe_unused]] std::size_t size,
              [[maybe_unused]] std::size_t reserved)
{
#ifdef MADV_POPULATE_WRITE
    if (reserved >= LARGE_BUFFER)
        advise(data, size, MADV_POPULATE_WRITE);
#endif
}

// munmap wants the system's own page size, which may be larger than PAGE.
void give_back_tail([[maybe_unused]] unsigned char *data, [[maybe_unused]] std::size_t kept,
                    [[maybe_unused]] std::size_t reserved)
{
#ifdef MAP_ANONYMOUS
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t rounded = (kept + page - 1) / page * page;
    if (rounded < reserved)
        munmap(data + rounded, reserved - rounded);
#endif
}

// Shrinking in place copies nothing.
unsigned char *trim_buffer(unsigned char *data, std::size_t size)
{
    void *trimmed = std::realloc(data, size);
    return trimmed != nullptr ? static_cast<unsigned char *>(trimmed) : data;
}
