// SPDX-License-Identifier: MIT
// The memory room: every decision on an input's buffer, each system call behind its feature test.
#include "buffer_memory.hpp"

#include <algorithm>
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

// Inputs load one after another, so their buffers are cut from an arena one
// after another: the one being loaded grows at the arena's end, and when it
// is finished the next begins on the first page after its sentinel, where
// the pages faulted in ahead of the last read serve it. However many inputs
// there are, they take one mapping. A buffer that outgrows its arena moves
// into a new one, which the buffers after it share. The heap serves the
// buffers only where no arena can be had: on Windows, under an address
// space limit below the arena, or where the system commits no memory that
// it has not got.
struct Arena {
    unsigned char *base;    // nullptr for a slot not in use
    std::size_t size;       // a whole number of pages, as long as it lasts
    unsigned char *free;    // where the next buffer begins, on a page boundary
    unsigned char *faulted; // the end of the pages faulted in ahead
    std::size_t buffers;    // the buffers cut from it and not given back
};

constexpr int MOST_ARENAS = 64;
Arena arenas[MOST_ARENAS];
int current = -1; // the arena that new buffers are cut from
bool heap_only;   // an arena was refused: the heap serves the rest of the run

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

// size rounded up to a whole number of pages.
std::size_t pages(std::size_t size)
{
    std::size_t page = page_size();
    return (size + page - 1) / page * page;
}

// The size of a buffer reserved whole for an input of size bytes: a
// regular file loads with one placement and no move. Nothing for an input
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
    if (size > 0)
        munmap(data, size);
#endif
}

// Reserves a new arena of most bytes or, where the system refuses so much,
// of the most it grants of halving steps down to least. Returns its slot,
// or -1.
int new_arena(std::size_t least, std::size_t most)
{
    int slot = 0;
    while (slot < MOST_ARENAS && arenas[slot].base != nullptr)
        ++slot;
    if (slot == MOST_ARENAS)
        return -1;
    std::size_t size = pages(most);
    unsigned char *base = reserve(size);
    while (base == nullptr && size > pages(least)) {
        size = std::max(pages(least), pages(size / 2));
        base = reserve(size);
    }
    if (base == nullptr)
        return -1;
    arenas[slot] = Arena{base, size, base, base, 0};
    return slot;
}

// Gives back an arena whose buffers are all given back or gone.
void drop(int slot)
{
    unreserve(arenas[slot].base, arenas[slot].size);
    arenas[slot] = Arena{};
    if (current == slot)
        current = -1;
}

// Cuts a new buffer of at least size bytes from the current arena, or from
// a new one where it has no room, giving back the old one first if no
// buffer lies in it; all that is left of the arena is its room.
bool place(GrowingBuffer &buffer, std::size_t size)
{
    if (current >= 0) {
        const Arena &arena = arenas[current];
        if (static_cast<std::size_t>(arena.base + arena.size - arena.free) < size) {
            if (arena.buffers == 0)
                drop(current);
            current = -1;
        }
    }
    if (current < 0)
        current = new_arena(std::max(size, ARENA_SIZE), std::max(size, ARENA_SIZE));
    if (current < 0)
        return false;
    Arena &arena = arenas[current];
    ++arena.buffers;
    buffer = GrowingBuffer{arena.free,
                           static_cast<std::size_t>(arena.base + arena.size - arena.free), current};
    return true;
}

// Copies a buffer to its new place a step at a time and gives back each
// step's pages once copied, so that the move adds a step to the memory in
// use, not a second copy of the buffer; the rest of its room goes too.
void move_pages(unsigned char *to, unsigned char *from, std::size_t used, std::size_t room)
{
    const std::size_t step = pages(std::size_t{1} << 20);
    std::size_t done = 0;
    for (; used - done >= step; done += step) {
        std::memcpy(to + done, from + done, step);
        unreserve(from + done, step);
    }
    std::memcpy(to + done, from + done, used - done);
    unreserve(from + done, room - done);
}

// Moves a buffer out of its full arena into a new one, made large enough
// for the largest buffer, so that it moves at most once, and as large as
// the first arena, so that the buffers after it fit as well. The arena it
// leaves ends where it began.
bool move_out(GrowingBuffer &buffer, std::size_t used, std::size_t needed)
{
    int slot = new_arena(needed, std::max(ARENA_SIZE, LARGEST_BUFFER));
    if (slot < 0)
        return false;
    Arena &from = arenas[buffer.arena];
    Arena &to = arenas[slot];
    move_pages(to.base, buffer.data, used, buffer.room);
    from.size = static_cast<std::size_t>(buffer.data - from.base);
    if (--from.buffers == 0)
        drop(buffer.arena);
    to.buffers = 1;
    to.faulted = to.base + pages(used);
    current = slot;
    buffer = GrowingBuffer{to.base, to.size, slot};
    return true;
}

// Grows a buffer on the heap, reserving ahead: the input's whole size at
// first, otherwise twice the room, so that the copies a resize may make
// stay linear in the input. A step that is refused is halved until one is
// granted, down to needed, so that near the limit of memory the buffer
// still grows by the largest step there is room for, not by one chunk at
// every read, and an input that cannot fit fails after a few steps.
bool grow_on_heap(GrowingBuffer &buffer, std::size_t needed, long long size_hint)
{
    std::size_t ahead = buffer.data == nullptr ? whole(size_hint) : 2 * buffer.room;
    ahead = std::clamp(ahead, needed, std::max(needed, LARGEST_BUFFER));
    void *grown = std::realloc(buffer.data, ahead);
    while (grown == nullptr && ahead > needed) {
        ahead = std::max(needed, ahead - (ahead - buffer.room) / 2);
        grown = std::realloc(buffer.data, ahead);
    }
    if (grown == nullptr)
        return false;
    buffer = GrowingBuffer{static_cast<unsigned char *>(grown), ahead, -1};
    return true;
}

// A pipe's read holds the pipe while it copies, so a page fault inside the
// read keeps the writer at the other end waiting: the pages that the next
// read fills are faulted in before it, up to a regular file's known end. A
// shortfall of less than a chunk, as a small input leaves, is left to the
// read, which saves a system call for each small input. Faulting in a
// regular file's whole size at once was no faster, warm and cold taken
// together. The advice is only a hint, which an older kernel refuses. The
// pages are small: huge pages fill faster on memory freed a moment before,
// but a virtual machine that hands free memory back to its host gets them
// back several times slower than small pages once it has sat idle for a few
// seconds, and a program cannot tell which it will get.
void fault_in([[maybe_unused]] const GrowingBuffer &buffer, [[maybe_unused]] std::size_t used,
              [[maybe_unused]] long long size_hint)
{
#ifdef MADV_POPULATE_WRITE
    if (buffer.arena < 0)
        return;
    Arena &arena = arenas[buffer.arena];
    std::size_t next = std::min(used + READ_CHUNK, buffer.room);
    if (size_hint >= 0)
        next = std::min(next, static_cast<std::size_t>(size_hint) + 1);
    unsigned char *from = std::max(arena.faulted, buffer.data);
    unsigned char *until = buffer.data + pages(next);
    if (until < from + READ_CHUNK)
        return;
    madvise(from, static_cast<std::size_t>(until - from), MADV_POPULATE_WRITE);
    arena.faulted = until;
#endif
}

} // namespace

void prepare_heap()
{
#ifdef __GLIBC__
    // Where the heap serves the buffers of small inputs, it grows by a pad
    // of 128 KiB otherwise: one system call for nearly every input of a
    // long list. The larger pad costs at most 4 MiB of address space.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

bool grow_buffer(GrowingBuffer &buffer, std::size_t used, std::size_t needed, long long size_hint)
{
    if (needed > buffer.room) {
        bool grown = false;
        if (buffer.data == nullptr && !heap_only) {
            grown = place(buffer, std::max(needed, whole(size_hint)));
            heap_only = !grown;
        } else if (buffer.arena >= 0) {
            grown = move_out(buffer, used, needed);
        }
        if (!grown && buffer.arena < 0)
            grown = grow_on_heap(buffer, needed, size_hint);
        if (!grown) {
            if (buffer.arena >= 0)
                arenas[buffer.arena].free = buffer.data + pages(used);
            return false;
        }
    }
    fault_in(buffer, used, size_hint);
    return true;
}

// What lies beyond a finished buffer goes to the next one in its arena, and
// back to the heap by shrinking in place, which copies nothing; a refusal
// leaves the larger buffer, still valid.
unsigned char *finish_buffer(GrowingBuffer &buffer, std::size_t size)
{
    unsigned char *data = buffer.data;
    if (buffer.arena >= 0) {
        arenas[buffer.arena].free = data + pages(size);
    } else if (buffer.room > size) {
        if (void *trimmed = std::realloc(data, size); trimmed != nullptr)
            data = static_cast<unsigned char *>(trimmed);
    }
    buffer = GrowingBuffer{};
    return data;
}

// An arena goes back whole once the last buffer cut from it is given back.
void release_buffer(unsigned char *data)
{
    for (int slot = 0; slot < MOST_ARENAS; ++slot) {
        Arena &arena = arenas[slot];
        if (arena.base == nullptr || data < arena.base || data >= arena.base + arena.size)
            continue;
        if (--arena.buffers == 0)
            drop(slot);
        return;
    }
    std::free(data);
}
