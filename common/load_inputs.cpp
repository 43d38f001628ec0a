// SPDX-License-Identifier: MIT
// Loading of the command line's operands into the input table.
#include "input_table.hpp"

#include "buffer_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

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
        if (read_whole_stream(stream, record) != 0) {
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
    // Every read is of a whole chunk straight into the buffer, so the stream
    // needs no buffer of its own; without one the C library neither
    // allocates one nor asks for the file's status to size it.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // A regular file whose size is already past the limit fails at once,
    // unread; one that grows past it while it is read fails there. Standard
    // input may be a file read from an offset, so only the part from its
    // position on counts.
    long long size_hint = regular_file_size(stream);
    if (size_hint > LARGEST_INPUT) {
#ifdef _WIN32
        long long position = _ftelli64(stream);
#else
        long long position = ftello(stream);
#endif
        if (position >= 0 && size_hint - position > LARGEST_INPUT)
            return 1;
    }
    // The room asked for grows by one chunk per read; the memory room
    // decides what lies beneath it, from the input's size where that is
    // known ahead.
    GrowingBuffer buffer{};
    std::int32_t asked = 0;
    for (;;) {
        if (asked > INT32_MAX - READ_CHUNK) {
            record.data = finish_buffer(buffer, static_cast<std::size_t>(record.length)).data;
            discard(record);
            return 1;
        }
        asked += READ_CHUNK;
        auto used = static_cast<std::size_t>(record.length);
        auto needed = static_cast<std::size_t>(asked) + 1;
        bool grown = grow_buffer(buffer, used, needed, size_hint);
        record.data = buffer.data;
        if (!grown) {
            discard(record);
            return 1;
        }
        std::size_t n = std::fread(record.data + record.length, 1, READ_CHUNK, stream);
        record.length += static_cast<std::int32_t>(n);
        if (n != READ_CHUNK)
            break;
    }
    // The memory past the sentinel goes to the next input; the record keeps
    // what its buffer still holds.
    FinishedBuffer finished = finish_buffer(buffer, static_cast<std::size_t>(record.length) + 1);
    record.data = finished.data;
    record.capacity =
        static_cast<std::int32_t>(std::min(finished.room - 1, static_cast<std::size_t>(INT32_MAX)));
    record.data[record.length] = '\n';
    return 0;
}
