// SPDX-License-Identifier: MIT
// Loading of the command line's operands into the input table.
#include "input_table.hpp"

#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Most of loading a large input is the kernel supplying fresh pages. Kept on
// the heap, a buffer that is the newest allocation grows in place with no
// remapping, so it can be backed by huge pages: a mapping that realloc grows
// by mremap moves often, and moving huge pages is far slower than faulting
// small ones. A large top pad lets the heap grow in few steps.
void keep_buffers_on_heap()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
}

// Resizes a buffer; when the heap cannot also grow by its pad, the exact
// size is asked for once more, so that the pad never costs an input that
// fits in the memory there is.
void *grow_buffer(void *data, std::size_t size)
{
    void *grown = std::realloc(data, size);
#ifdef __GLIBC__
    if (grown == nullptr) {
        mallopt(M_TOP_PAD, 0);
        grown = std::realloc(data, size);
    }
#endif
    return grown;
}

// Asks for huge pages on the buffer and on one whole 2 MiB page past it:
// realloc writes the free remainder's header just past the buffer, and a
// 2 MiB page touched before the hint is made of small pages for good.
void advise_huge_pages([[maybe_unused]] const InputRecord &record)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t page = 4096;
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    auto address = reinterpret_cast<std::uintptr_t>(record.data);
    std::uintptr_t start = address & ~(page - 1);
    std::uintptr_t end =
        (address + static_cast<std::uintptr_t>(record.capacity) + 2 * huge) & ~(huge - 1);
    // Only a hint: the range may reach past the heap, and a kernel without
    // huge pages refuses it; either way the buffer stays as it is. The
    // address must be page-aligned, which only rounding an integer gives.
    madvise(reinterpret_cast<void *>(start), // NOLINT(performance-no-int-to-ptr)
            end - start, MADV_HUGEPAGE);
#endif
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
    keep_buffers_on_heap();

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
        if (read_whole_stream(stream, record) != 0)
            return 1;
        // A read error must not pass for the end of the input, or a directory
        // or a failing disk would load as a short file.
        bool failed = std::ferror(stream) != 0;
        std::fclose(stream);
        if (failed) {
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
    for (;;) {
        if (record.capacity > INT32_MAX - READ_CHUNK)
            return 1;
        record.capacity += READ_CHUNK;
        void *grown = grow_buffer(record.data, static_cast<std::size_t>(record.capacity) + 1);
        if (grown == nullptr)
            return 1;
        record.data = static_cast<unsigned char *>(grown);
        // Small inputs, the common case, fit the first chunk and need no hint.
        if (record.capacity > READ_CHUNK)
            advise_huge_pages(record);
        std::size_t n = std::fread(record.data + record.length, 1, READ_CHUNK, stream);
        record.length += static_cast<std::int32_t>(n);
        if (n != READ_CHUNK)
            break;
    }
    record.data[record.length] = '\n';
    return 0;
}
