// SPDX-License-Identifier: MIT
// Loading of the command line's operands into the input table.
#include "input_table.hpp"

#include "buffer_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

// The buffer of the largest capacity a record can hold, with its sentinel.
constexpr std::size_t LARGEST_BUFFER =
    std::size_t{INT32_MAX / READ_CHUNK} * std::size_t{READ_CHUNK} + 1;

// The largest input that loads: a read must come back short within the
// largest capacity, to tell that the input has ended.
constexpr long long LARGEST_INPUT = static_cast<long long>(LARGEST_BUFFER) - 2;

// The size of the file behind stream, or -1 when it is not a regular file.
// Windows needs the 64-bit call, as its plain one stops at 2 GiB.
long long regular_file_size(std::FILE *stream)
{
#ifdef _WIN32
    struct _stat64 status {};
    if (_fstat64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
#else
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
#endif
    return static_cast<long long>(status.st_size);
}

// Whether the regular file behind stream holds more than the largest input
// from its position on: standard input may be a file read from an offset.
bool too_large(std::FILE *stream)
{
    long long size = regular_file_size(stream);
    if (size <= LARGEST_INPUT)
        return false;
#ifdef _WIN32
    long long position = _ftelli64(stream);
#else
    long long position = ftello(stream);
#endif
    return position >= 0 && size - position > LARGEST_INPUT;
}

// The buffer size to reserve first: a regular file's whole capacity, so
// that it loads with one allocation and no copy. A pipe or a terminal,
// whose size is not known ahead, starts with one chunk on the heap, which
// is all that most of them need.
std::size_t first_reservation(long long size)
{
    if (size < 0)
        return READ_CHUNK + 1;
    auto chunks = static_cast<unsigned long long>(size / READ_CHUNK + 1);
    return static_cast<std::size_t>(
        std::min(chunks * READ_CHUNK + 1, static_cast<unsigned long long>(LARGEST_BUFFER)));
}

// Moves the buffer of an input whose size is not known ahead, and which has
// outgrown its first chunk on the heap, into a reservation of the largest
// capacity, where the system gives one: from there it never moves again,
// its pages are given to it as it fills, and what it leaves unfilled goes
// back at the end. Only such an input pays for the address space and the
// mapping. Returns false where the system refuses so much address space,
// or has no such mapping; the buffer then grows on the heap.
bool move_to_reservation(InputRecord &record)
{
    unsigned char *reservation = reserve_buffer(LARGEST_BUFFER);
    if (reservation == nullptr)
        return false;
    std::memcpy(reservation, record.data, static_cast<std::size_t>(record.length));
    std::free(record.data);
    record.data = reservation;
    return true;
}

// Grows the buffer to hold at least needed bytes, reserving ahead: the
// file's size at first, otherwise twice what was reserved. A step that is
// refused is halved until one is granted, down to needed, so that near the
// limit of memory the buffer still grows by the largest step there is room
// for, not by one chunk at every read, and an input that cannot fit fails
// after a few steps. Returns the bytes now reserved, or 0 when not even
// needed could be had.
std::size_t reserve_ahead(InputRecord &record, std::size_t reserved, std::size_t needed,
                          long long file_size)
{
    bool first = reserved == 0;
    std::size_t ahead = first ? first_reservation(file_size) : 2 * reserved;
    // A pipe or a terminal whose buffer could not move into a reservation
    // grows from a large buffer, so that it stays aligned as it grows; its
    // pages are touched only as it fills.
    if (!first && file_size < 0)
        ahead = std::max(ahead, LARGE_BUFFER + 1);
    ahead = std::clamp(ahead, needed, LARGEST_BUFFER);
    auto used = static_cast<std::size_t>(record.length);
    void *grown = grow_buffer(record.data, used, ahead);
    while (grown == nullptr && ahead > needed) {
        ahead = std::max(needed, ahead - (ahead - reserved) / 2);
        grown = grow_buffer(record.data, used, ahead);
    }
    if (grown == nullptr)
        return 0;
    record.data = static_cast<unsigned char *>(grown);
    return ahead;
}

// Empties the record of an input that could not be loaded whole, so that
// no part of it, and no count that its buffer does not hold, remains for an
// output stage to print. The buffer stays the run's, as every buffer does
// until the process ends.
void discard(InputRecord &record)
{
    unsigned char *data = record.data;
    record = InputRecord{};
    record.data = data;
}

} // namespace

int load_inputs(std::int32_t argc, char *const argv[], LoadOptions options, InputTable &table)
{
    // An empty argv still gets the record of position 0, so that every table
    // has one and calloc is never asked for nothing.
    std::int32_t count = argc > 1 ? argc : 1;
    auto *records = static_cast<InputRecord *>(
        std::calloc(static_cast<std::size_t>(count), sizeof(InputRecord)));
    if (records == nullptr)
        return 1;
    table = InputTable(records, static_cast<std::size_t>(count));
    prepare_heap();

    for (std::int32_t i = 1; i < argc; ++i) {
        InputRecord &record = records[i];
        if (std::int32_t twin = find_earlier_twin(argv, i); twin != 0) {
            record = records[twin];
            continue;
        }
        bool is_stdin = std::strcmp(argv[i], STDIN_ARGUMENT) == 0;
        std::FILE *stream = is_stdin ? stdin : std::fopen(argv[i], "rb");
        if (stream == nullptr) {
            std::printf("Can not open %s\n", argv[i]);
            return 1;
        }
        // A regular file whose size is already past the limit fails at once,
        // unread; one that grows past it while it is read fails there.
        if (too_large(stream) || read_whole_stream(stream, record) != 0) {
            std::fclose(stream);
            return 1;
        }
        // A read error must not pass for the end of the input, or a directory
        // or a failing disk would load as a short file.
        bool failed = std::ferror(stream) != 0;
        std::fclose(stream);
        if (failed) {
            discard(record);
            std::printf("Can not open %s\n", argv[i]);
            return 1;
        }
        record.cursor = record.data;
        if (options.measure) {
            LineCounts counts = measure_lines(record.data, record.length);
            record.lines = counts.lines;
            record.width = counts.width;
        }
    }
    return 0;
}

std::int32_t find_earlier_twin(char *const argv[], std::int32_t i)
{
    for (std::int32_t j = 1; j < i; ++j)
        if (std::strcmp(argv[j], argv[i]) == 0)
            return j;
    return 0;
}

int read_whole_stream(std::FILE *stream, InputRecord &record)
{
    // capacity grows by one chunk per read, but the memory beneath it is
    // reserved ahead: a file's size at once; for a pipe or a terminal, one
    // chunk on the heap, then, once it outgrows that, the largest capacity
    // as address space only where the system gives it; otherwise twice as
    // much each time it runs out, so that the copies a resize may make stay
    // linear in the input. A reservation that cannot be had is asked for
    // again in smaller steps, down to the exact size, so that reserving
    // ahead never costs an input that fits. A mapped buffer is never handed
    // to the allocator.
    long long file_size = regular_file_size(stream);
    bool mapped = false;
    std::size_t reserved = 0;
    for (;;) {
        if (record.capacity > INT32_MAX - READ_CHUNK) {
            discard(record);
            return 1;
        }
        record.capacity += READ_CHUNK;
        auto needed = static_cast<std::size_t>(record.capacity) + 1;
        if (needed > reserved) {
            mapped = file_size < 0 && reserved == first_reservation(file_size) &&
                     move_to_reservation(record);
            reserved = mapped ? LARGEST_BUFFER : reserve_ahead(record, reserved, needed, file_size);
            if (reserved == 0) {
                discard(record);
                return 1;
            }
        }
        fault_in(record.data + record.length, READ_CHUNK, reserved);
        std::size_t n = std::fread(record.data + record.length, 1, READ_CHUNK, stream);
        record.length += static_cast<std::int32_t>(n);
        if (n != READ_CHUNK)
            break;
    }
    // What was reserved beyond the buffer goes back; a refusal leaves the
    // larger buffer, still valid.
    auto size = static_cast<std::size_t>(record.capacity) + 1;
    if (mapped)
        give_back_tail(record.data, size, LARGEST_BUFFER);
    else if (reserved > size)
        record.data = trim_buffer(record.data, size);
    record.data[record.length] = '\n';
    return 0;
}
