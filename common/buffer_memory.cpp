// SPDX-License-Identifier: MIT
// The memory room: every decision on an input's buffer, each system call behind its feature test.
#include "buffer_memory.hpp"

#include <algorithm>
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

// A buffer of one chunk and its sentinel, all that most inputs of unknown
// size need, comes from the heap, where such buffers lie side by side; a
// larger one is cut from an arena.
constexpr std::size_t SMALL_BUFFER = READ_CHUNK + 1;

// From 2 MiB on, a buffer that grows on the heap starts page-aligned and has
// its pages faulted in ahead of each read, as every buffer of an arena does.
constexpr std::size_t LARGE_BUFFER = std::size_t{1} << 21;

// An arena is one reservation of address space, whose pages are given only
// as they are touched. Inputs load one after another, so their buffers are
// cut from it one after another: the one being loaded grows at the arena's
// end, and the next starts on the page where it ended. However many inputs
// there are, they take one mapping, and a buffer moves only when the arena
// is full. Far more than the memory of most 64-bit machines fits in one
// arena; a 32-bit process takes a smaller one, so as to leave address
// space to the heap.
#if SIZE_MAX > UINT32_MAX
constexpr std::size_t ARENA_SIZE = std::size_t{64} << 30;
#else
constexpr std::size_t ARENA_SIZE = std::size_t{256} << 20;
#endif
constexpr std::size_t MOST_ARENAS = 16;

struct Arena {
    unsigned char *base;     // nullptr once given back
    unsigned char *frontier; // where the last buffer cut from it ends
    unsigned char *end;      // the end of what is left of it
    std::size_t reserved;    // its size as reserved
    std::size_t buffers;     // the buffers cut from it and not given back
};

// The run's arenas; buffers are cut from the last one.
Arena arenas[MOST_ARENAS];
std::size_t arena_count;
bool arenas_refused;

// The buffer being loaded.
struct Loading {
    unsigned char *data;
    std::size_t reserved; // the bytes it can grow to where it is
    std::size_t faulted;  // the bytes from data on whose pages are faulted in
    Arena *arena;         // where it was cut from; nullptr on the heap
};
Loading loading;

// The system's page, asked for once. The cache starts as zero rather than
// as the call's result, which would take the C++ runtime's guard of a
// static's first use, and so its shared library, into every program.
std::size_t page_size()
{
    static std::size_t page;
    if (page == 0) {
        page = 4096;
#ifdef _SC_PAGESIZE
        if (long asked = sysconf(_SC_PAGESIZE); asked > 0)
            page = static_cast<std::size_t>(asked);
#endif
    }
    return page;
}

// The first page boundary at or after at.
unsigned char *page_after(unsigned char *at)
{
    std::size_t page = page_size();
    std::size_t into = reinterpret_cast<std::uintptr_t>(at) % page;
    return into == 0 ? at : at + (page - into);
}

// The size of a buffer reserved whole for an input of size bytes: a
// regular file loads with one allocation and no copy. Nothing for an input
// whose size is not known ahead.
std::size_t whole(long long size)
{
    if (size < 0)
        return 0;
    auto chunks = static_cast<unsigned long long>(size / READ_CHUNK + 1);
    return static_cast<std::size_t>(
        std::min(chunks * READ_CHUNK + 1, static_cast<unsigned long long>(LARGEST_BUFFER)));
}

// Linux counts a private writable mapping against its commit limit unless
// told that its pages are given only as they are touched. Returns nullptr
// where the system refuses so much address space, or has no such mapping.
unsigned char *reserve(std::size_t size)
{
#ifdef MAP_ANONYMOUS
#ifdef MAP_NORESERVE
    constexpr int lazy = MAP_NORESERVE;
#else
    constexpr int lazy = 0;
#endif
    void *data =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | lazy, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<unsigned char *>(data);
#else
    (void)size;
    return nullptr;
#endif
}

void unreserve([[maybe_unused]] unsigned char *data, [[maybe_unused]] std::size_t size)
{
#ifdef MAP_ANONYMOUS
    munmap(data, size);
#endif
}

// The arena that a new place of size bytes can be cut from: the last one,
// unless the buffer being loaded fills it already, or a new one. A buffer
// of more than half an arena, which only a 32-bit process meets, starts an
// arena of the largest buffer instead, so that it moves at most once more.
// Returns nullptr where no arena can be had.
Arena *arena_for(std::size_t size)
{
    if (arena_count > 0) {
        Arena &last = arenas[arena_count - 1];
        if (&last != loading.arena &&
            static_cast<std::size_t>(last.end - page_after(last.frontier)) >= size)
            return &last;
    }
    if (arenas_refused || arena_count == MOST_ARENAS)
        return nullptr;
    bool alone = size > ARENA_SIZE / 2;
    std::size_t reserved = alone ? LARGEST_BUFFER : ARENA_SIZE;
    unsigned char *base = reserve(reserved);
    if (base == nullptr) {
        arenas_refused = !alone;
        return nullptr;
    }
    arenas[arena_count] = Arena{base, base, base + reserved, reserved, 0};
    return &arenas[arena_count++];
}

// Gives back the place that the buffer being loaded leaves as it moves: its
// block of the heap, or its arena from it on, where no other buffer lies.
void leave()
{
    Arena *arena = loading.arena;
    if (arena == nullptr) {
        std::free(loading.data);
        return;
    }
    unreserve(loading.data, static_cast<std::size_t>(arena->end - loading.data));
    arena->end = loading.data;
    arena->frontier = loading.data;
    --arena->buffers;
}

// Moves the buffer being loaded, or places a new one, at the start of a
// page of an arena, with room for at least size bytes: all that is left of
// the arena. Returns false where no arena has room.
bool move_to_arena(std::size_t used, std::size_t size)
{
    Arena *arena = arena_for(size);
    if (arena == nullptr)
        return false;
    unsigned char *data = page_after(arena->frontier);
    if (loading.data != nullptr) {
        std::memcpy(data, loading.data, used);
        leave();
    }
    ++arena->buffers;
    arena->frontier = data;
    loading = Loading{data, static_cast<std::size_t>(arena->end - data), used, arena};
    return true;
}

// Resizes the buffer being loaded on the heap to size bytes. A large buffer
// starts page-aligned: the kernel copies a read into a buffer that sits a
// few bytes past a page boundary several times slower, and realloc keeps
// that alignment when it remaps the buffer to grow it. A buffer that grew
// on the heap, or in an arena, moves to a page boundary of the heap once as
// it becomes large. Windows has no aligned allocation that realloc can
// resize, and no arena.
bool resize_on_heap(std::size_t used, std::size_t size)
{
    unsigned char *data = loading.data;
    void *resized = nullptr;
#ifndef _WIN32
    std::size_t page = page_size();
    bool aligned = reinterpret_cast<std::uintptr_t>(data) % page == 0;
    if (loading.arena != nullptr || (size >= LARGE_BUFFER && (data == nullptr || !aligned))) {
        resized = size >= LARGE_BUFFER ? std::aligned_alloc(page, (size + page - 1) / page * page)
                                       : std::malloc(size);
        if (resized != nullptr && data != nullptr) {
            std::memcpy(resized, data, used);
            leave();
        }
    } else
#endif
        resized = std::realloc(data, size);
    if (resized == nullptr)
        return false;
    loading = Loading{static_cast<unsigned char *>(resized), size, std::min(loading.faulted, used),
                      nullptr};
    return true;
}

// Grows the buffer being loaded on the heap, reserving ahead: the input's
// whole size at first, otherwise twice what was reserved, and for an input
// of unknown size at least a large buffer, so that it stays aligned as it
// grows and the copies a resize may make stay linear in the input. A step
// that is refused is halved until one is granted, down to needed, so that
// near the limit of memory the buffer still grows by the largest step there
// is room for, not by one chunk at every read, and an input that cannot fit
// fails after a few steps.
bool grow_on_heap(std::size_t used, std::size_t needed, long long size_hint)
{
    std::size_t reserved = loading.reserved;
    std::size_t ahead = reserved == 0 ? whole(size_hint) : 2 * reserved;
    if (reserved != 0 && size_hint < 0)
        ahead = std::max(ahead, LARGE_BUFFER + 1);
    ahead = std::clamp(ahead, needed, LARGEST_BUFFER);
    bool grown = resize_on_heap(used, ahead);
    while (!grown && ahead > needed) {
        ahead = std::max(needed, ahead - (ahead - reserved) / 2);
        grown = resize_on_heap(used, ahead);
    }
    return grown;
}

// A pipe's read holds the pipe while it copies, so a page fault inside the
// read keeps the writer at the other end waiting: the pages that the next
// read fills are faulted in before it. Faulting in a regular file's whole
// size at once was no faster, warm and cold taken together. The advice is
// only a hint, which an older kernel refuses; the buffer stays as it is.
// The pages are small: huge pages fill faster on memory freed a moment
// before, but a virtual machine that hands free memory back to its host
// gets them back several times slower than small pages once it has sat
// idle for a few seconds, and a program cannot tell which it will get.
void fault_in([[maybe_unused]] std::size_t used)
{
#ifdef MADV_POPULATE_WRITE
    if (loading.arena == nullptr && loading.reserved < LARGE_BUFFER)
        return;
    std::size_t until = std::min(used + READ_CHUNK, loading.reserved);
    if (until <= loading.faulted)
        return;
    // madvise wants a page-aligned start.
    unsigned char *start = loading.data + loading.faulted;
    std::size_t into = reinterpret_cast<std::uintptr_t>(start) % page_size();
    madvise(start - into, until - loading.faulted + into, MADV_POPULATE_WRITE);
    loading.faulted = until;
#endif
}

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

unsigned char *grow_buffer(const unsigned char *data, std::size_t used, std::size_t needed,
                           long long size_hint)
{
    if (data == nullptr)
        loading = Loading{};
    if (needed > loading.reserved) {
        std::size_t wanted = data == nullptr ? std::max(needed, whole(size_hint)) : needed;
        bool on_heap_for_good = loading.arena == nullptr && loading.reserved > SMALL_BUFFER;
        bool moved = wanted > SMALL_BUFFER && !on_heap_for_good && move_to_arena(used, wanted);
        if (!moved && !grow_on_heap(used, needed, size_hint))
            return nullptr;
    }
    fault_in(used);
    return loading.data;
}

// What was reserved beyond the buffer goes back: the rest of its arena to
// the next buffer, and the heap's by shrinking in place, which copies
// nothing; a refusal leaves the larger buffer, still valid.
unsigned char *finish_buffer(unsigned char *data, std::size_t size)
{
    if (loading.arena != nullptr) {
        loading.arena->frontier = data + size;
    } else if (loading.reserved > size) {
        if (void *trimmed = std::realloc(data, size); trimmed != nullptr)
            data = static_cast<unsigned char *>(trimmed);
    }
    loading = Loading{};
    return data;
}

// An arena goes back whole once the last buffer cut from it is given back.
void release_buffer(unsigned char *data)
{
    auto address = reinterpret_cast<std::uintptr_t>(data);
    for (std::size_t i = 0; i < arena_count; ++i) {
        Arena &arena = arenas[i];
        auto base = reinterpret_cast<std::uintptr_t>(arena.base);
        if (arena.base == nullptr || address < base || address - base >= arena.reserved)
            continue;
        if (--arena.buffers == 0) {
            unreserve(arena.base, arena.reserved);
            arena = Arena{};
        }
        while (arena_count > 0 && arenas[arena_count - 1].base == nullptr)
            --arena_count;
        return;
    }
    std::free(data);
}
