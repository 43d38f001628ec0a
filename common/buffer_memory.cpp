// SPDX-License-Identifier: MIT
// The memory room: every decision on an input's buffer, each system call behind its feature test.
#include "buffer_memory.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#if !defined(_WIN32) && __has_include(<sys/mman.h>)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Buffers are cut one after another from arenas of address space that grow
// with the run and open a step at a time (docs/performance.md, "Reserving ahead").
struct Arena {
    unsigned char *base;     // nullptr for a slot not in use
    std::size_t size;        // a whole number of pages
    unsigned char *free;     // where the next buffer begins, on a page boundary
    unsigned char *writable; // the end of the pages made writable
    unsigned char *faulted;  // the end of the pages faulted in ahead
    std::size_t buffers;     // the buffers cut from it and not given back
};

constexpr int MOST_ARENAS = 64;
Arena arenas[MOST_ARENAS];
int current = -1;       // the arena that new buffers are cut from
int in_use;             // the arenas held
std::size_t last_arena; // a new arena is at least twice the last
bool heap_only;         // a reservation was refused: the heap serves the rest of the run

// The smallest arena, and the step by which one is made writable: under
// strict overcommit a run is charged at most a step past its content.
constexpr std::size_t STEP = std::size_t{1} << 20;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// The system's page, asked for once; a zero start, not the call's result,
// keeps the runtime's guard of a static's first use out of the programs.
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

// The buffer reserved whole for an input of size bytes, so that a regular
// file loads with no move; nothing where the size is not known ahead.
std::size_t whole(long long size)
{
    if (size < 0)
        return 0;
    auto chunks = static_cast<unsigned long long>(size / READ_CHUNK + 1);
    return static_cast<std::size_t>(
        std::min(chunks * READ_CHUNK + 1, static_cast<unsigned long long>(LARGEST_BUFFER)));
}

// The size of a new arena that must hold least bytes: twice what it takes
// and twice the last arena, within ARENA_SIZE, never below least.
std::size_t arena_size(std::size_t least, std::size_t taken)
{
    std::size_t doubled =
        std::max(std::min(2 * taken, LARGEST_BUFFER), std::min(ARENA_SIZE, 2 * last_arena));
    return pages(std::max(least, std::max(doubled, STEP)));
}

// A smaller size to ask for after a refusal: half of the part above least.
std::size_t halved(std::size_t size, std::size_t least)
{
    std::size_t half = pages(size - (size - pages(least)) / 2);
    return half < size ? std::max(pages(least), half) : pages(least);
}

#if defined(MAP_ANONYMOUS) && defined(PROT_NONE)

// Address space only, with no commit charge in any overcommit mode, and
// small pages (docs/performance.md, "The page policy, warm and cold").
// An arena of a step or less opens at once, which saves a call.
unsigned char *reserve(std::size_t size)
{
#ifdef MAP_NORESERVE
    constexpr int lazy = MAP_NORESERVE;
#else
    constexpr int lazy = 0;
#endif
    int access = size <= STEP ? PROT_READ | PROT_WRITE : PROT_NONE;
    void *data = mmap(nullptr, size, access, MAP_PRIVATE | MAP_ANONYMOUS | lazy, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
#ifdef MADV_NOHUGEPAGE
    // No huge page fits a smaller mapping.
    if (size >= HUGE_PAGE)
        madvise(data, size, MADV_NOHUGEPAGE);
#endif
    return static_cast<unsigned char *>(data);
}

void unreserve(unsigned char *data, std::size_t size)
{
    if (size > 0)
        munmap(data, size);
}

bool make_writable(unsigned char *data, std::size_t size)
{
    return mprotect(data, size, PROT_READ | PROT_WRITE) == 0;
}
#else
unsigned char *reserve(std::size_t)
{
    return nullptr;
}
void unreserve(unsigned char *, std::size_t) {}
bool make_writable(unsigned char *, std::size_t)
{
    return false;
}
#endif

// Makes arena writable up to until, a step at a time.
bool open_up_to(Arena &arena, const unsigned char *until)
{
    if (until <= arena.writable)
        return true;
    auto offset = static_cast<std::size_t>(until - arena.base);
    unsigned char *end = arena.base + std::min(arena.size, (offset + STEP - 1) / STEP * STEP);
    if (!make_writable(arena.writable, static_cast<std::size_t>(end - arena.writable)))
        return false;
    arena.writable = end;
    return true;
}

int free_slot()
{
    int slot = 0;
    while (slot < MOST_ARENAS && arenas[slot].base != nullptr)
        ++slot;
    return slot == MOST_ARENAS ? -1 : slot;
}

void hold(int slot, unsigned char *base, std::size_t size)
{
    arenas[slot] = Arena{base, size, base, base, base, 0};
    last_arena = std::max(last_arena, size);
    ++in_use;
}

// Reserves a new arena of size bytes, or of the most the system grants of
// halving steps down to least. Returns its slot, or -1.
int new_arena(std::size_t least, std::size_t size)
{
    int slot = free_slot();
    if (slot < 0)
        return -1;
    unsigned char *base = reserve(size);
    while (base == nullptr && size > pages(least)) {
        size = halved(size, least);
        base = reserve(size);
    }
    if (base == nullptr)
        return -1;
    hold(slot, base, size);
    if (size <= STEP)
        arenas[slot].writable = base + size;
    return slot;
}

// Gives back an arena whose buffers are all given back or gone. Once none
// is held, the run starts small again.
void drop(int slot)
{
    unreserve(arenas[slot].base, arenas[slot].size);
    arenas[slot] = Arena{};
    if (current == slot)
        current = -1;
    if (--in_use == 0)
        last_arena = 0;
}

// Cuts arena off at end, giving back the address space and pages past it.
void cut(Arena &arena, unsigned char *end)
{
    unreserve(end, static_cast<std::size_t>(arena.base + arena.size - end));
    arena.size = static_cast<std::size_t>(end - arena.base);
    arena.writable = std::min(arena.writable, end);
    arena.faulted = std::min(arena.faulted, end);
}

// Leaves the current arena for a new one: what is left of it goes back.
void leave_current()
{
    Arena &arena = arenas[current];
    if (arena.buffers == 0)
        drop(current);
    else
        cut(arena, arena.free);
    current = -1;
}

// Cuts a new buffer of at least size bytes from the current arena, or from
// a new one where it has no room.
bool place(GrowingBuffer &buffer, std::size_t size)
{
    if (current >= 0 && static_cast<std::size_t>(arenas[current].base + arenas[current].size -
                                                 arenas[current].free) < size)
        leave_current();
    // An eighth more where the system grants it, so that a file that grows
    // a little past its known size grows in place. An arena that would hold
    // this buffer alone is sized to it: the rest would be address space
    // lost to the run, which a 32-bit process runs short of.
    if (current < 0) {
        std::size_t want = size + size / 8;
        std::size_t fit = arena_size(want, 0);
        current = new_arena(size, fit < 2 * size ? pages(want) : fit);
    }
    if (current < 0)
        return false;
    Arena &arena = arenas[current];
    if (!open_up_to(arena, arena.free + size)) {
        if (arena.buffers == 0)
            drop(current);
        return false;
    }
    ++arena.buffers;
    buffer = GrowingBuffer{arena.free,
                           static_cast<std::size_t>(arena.base + arena.size - arena.free), current};
    return true;
}

// Copies a buffer a step at a time, giving back each step's pages once
// copied, so that the move adds a step, not a second copy, to the peak.
void move_pages(unsigned char *to, unsigned char *from, std::size_t used, std::size_t held)
{
    std::size_t done = 0;
    for (; used - done >= STEP; done += STEP) {
        std::memcpy(to + done, from + done, STEP);
        unreserve(from + done, STEP);
    }
    std::memcpy(to + done, from + done, used - done);
    unreserve(from + done, held - done);
}

// The buffer has left the arena it began in, which now ends where it began.
void left(int slot, unsigned char *data)
{
    Arena &from = arenas[slot];
    from.size = static_cast<std::size_t>(data - from.base);
    from.free = from.writable = from.faulted = data;
    if (--from.buffers == 0)
        drop(slot);
}

#ifdef MREMAP_MAYMOVE
// Whether the kernel charges every writable page at once, ignoring
// MAP_NORESERVE (proc(5)); asked at the first move. Unknown counts as yes.
bool strict_commit()
{
    static int strict = -1;
    if (strict < 0) {
        strict = 1;
        int fd = open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
        char mode = '2';
        if (fd >= 0) {
            if (read(fd, &mode, 1) == 1)
                strict = mode == '2' ? 1 : 0;
            close(fd);
        }
    }
    return strict == 1;
}

// Moves the pages of the buffer into a larger place, or grows it where it
// lies; only the growth is new address space, and no byte is copied.
bool remap(GrowingBuffer &buffer, std::size_t needed)
{
    Arena &from = arenas[buffer.arena];
    int slot = free_slot();
    if (slot < 0)
        return false;
    cut(from, from.writable);
    auto held = static_cast<std::size_t>(from.writable - buffer.data);
    std::size_t size = arena_size(needed, needed);
    // Only a want of room is worth a smaller size; a buffer that spans two
    // mappings is copied instead.
    void *moved = mremap(buffer.data, held, size, MREMAP_MAYMOVE);
    while (moved == MAP_FAILED && errno == ENOMEM && size > pages(needed)) {
        size = halved(size, needed);
        moved = mremap(buffer.data, held, size, MREMAP_MAYMOVE);
    }
    if (moved == MAP_FAILED)
        return false;
    auto *data = static_cast<unsigned char *>(moved);
    // The pages faulted in ahead may end before the buffer begins.
    auto faulted = static_cast<std::size_t>(std::max(from.faulted, buffer.data) - buffer.data);
    // The growth is writable, which strict accounting charges: there it
    // becomes a bare reservation again.
    std::size_t writable = size;
    if (strict_commit()) {
        void *bare = mmap(data + held, size - held, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
        if (bare != MAP_FAILED)
            writable = held;
    }
#ifdef MADV_NOHUGEPAGE
    // The growth takes the advice of the pages it grew from, which a small
    // first arena went without.
    madvise(data, size, MADV_NOHUGEPAGE);
#endif
    if (data == buffer.data) {
        from.size += size - held;
        from.writable = data + writable;
        buffer.room = size;
        return true;
    }
    left(buffer.arena, buffer.data);
    hold(slot, data, size);
    Arena &to = arenas[slot];
    to.writable = data + writable;
    to.faulted = data + faulted;
    to.buffers = 1;
    current = slot;
    buffer = GrowingBuffer{data, size, slot};
    return true;
}
#endif

// Moves a buffer out of its full arena into a new one, at least twice its
// size, so that it moves a number of times logarithmic in its size.
bool move_out(GrowingBuffer &buffer, std::size_t used, std::size_t needed)
{
#ifdef MREMAP_MAYMOVE
    if (remap(buffer, needed))
        return true;
#endif
    Arena &from = arenas[buffer.arena];
    cut(from, from.writable);
    int slot = new_arena(needed, arena_size(needed, needed));
    if (slot < 0)
        return false;
    Arena &to = arenas[slot];
    if (!open_up_to(to, to.base + needed)) {
        drop(slot);
        return false;
    }
    move_pages(to.base, buffer.data, used, static_cast<std::size_t>(from.writable - buffer.data));
    left(buffer.arena, buffer.data);
    to.buffers = 1;
    to.faulted = to.base + pages(used);
    current = slot;
    buffer = GrowingBuffer{to.base, to.size, slot};
    return true;
}

// Grows a buffer on the heap to the input's whole size, or twice its room; a
// refused step is halved down to needed, so growth stays linear near a limit.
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

// Takes a buffer out of its arena onto the heap, after a move or a
// commit was refused; the arena's pages of it go back.
bool onto_heap(GrowingBuffer &buffer, std::size_t used, std::size_t needed)
{
    GrowingBuffer moved{nullptr, used, -1};
    if (!grow_on_heap(moved, needed, 2 * static_cast<long long>(used)))
        return false;
    std::memcpy(moved.data, buffer.data, used);
    cut(arenas[buffer.arena], buffer.data);
    left(buffer.arena, buffer.data);
    buffer = moved;
    return true;
}

// Faults in the pages the next read fills, so that no fault keeps a pipe's
// writer waiting (docs/performance.md, "Pre-faulting and page alignment").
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
    unsigned char *until = std::min(buffer.data + pages(next), arena.writable);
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
    // Heap growth in 4 MiB steps, not 128 KiB: no system call for nearly
    // every small input of a long list (docs/performance.md, "Reserving ahead").
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

bool grow_buffer(GrowingBuffer &buffer, std::size_t used, std::size_t needed, long long size_hint)
{
    bool grown = true;
    if (buffer.data == nullptr && !heap_only) {
        grown = place(buffer, std::max(needed, whole(size_hint)));
        heap_only = !grown;
        if (!grown)
            grown = grow_on_heap(buffer, needed, size_hint);
    } else if (buffer.arena >= 0) {
        if (needed > buffer.room)
            grown = move_out(buffer, used, needed);
        if (grown)
            grown = open_up_to(arenas[buffer.arena], buffer.data + needed);
        if (!grown) {
            heap_only = true;
            grown = onto_heap(buffer, used, needed);
        }
        if (!grown && buffer.arena >= 0)
            arenas[buffer.arena].free = buffer.data + pages(used);
    } else if (needed > buffer.room) {
        grown = grow_on_heap(buffer, needed, size_hint);
    }
    if (!grown)
        return false;
    fault_in(buffer, used, size_hint);
    return true;
}

// What lies past a finished buffer goes to the next one in its arena, or back
// to the heap by shrinking in place; a refused shrink keeps the larger buffer.
FinishedBuffer finish_buffer(GrowingBuffer &buffer, std::size_t size)
{
    FinishedBuffer finished{buffer.data, buffer.room};
    if (buffer.arena >= 0) {
        finished.room = pages(size);
        arenas[buffer.arena].free = buffer.data + finished.room;
    } else if (buffer.room > size) {
        if (void *trimmed = std::realloc(buffer.data, size); trimmed != nullptr)
            finished = FinishedBuffer{static_cast<unsigned char *>(trimmed), size};
    }
    buffer = GrowingBuffer{};
    return finished;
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
