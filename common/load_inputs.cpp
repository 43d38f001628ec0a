// Loading of the command line's operands into the input table.
#include "input_table.hpp"

#include <cstdlib>
#include <cstring>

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
        void *grown = std::realloc(record.data, static_cast<std::size_t>(record.capacity) + 1);
        if (grown == nullptr)
            return 1;
        record.data = static_cast<unsigned char *>(grown);
        std::size_t n = std::fread(record.data + record.length, 1, READ_CHUNK, stream);
        record.length += static_cast<std::int32_t>(n);
        if (n != READ_CHUNK)
            break;
    }
    record.data[record.length] = '\n';
    return 0;
}
