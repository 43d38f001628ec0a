// SPDX-License-Identifier: MIT
// libFuzzer target: line measurement and hcat's table on fuzzer-chosen
// contents, checked for the table's shape against a naive reading of them.
//
// Input: byte 0 holds the content count less one (bits 0-1), whether one
// content is repeated as a twin record (bit 2) and which (bits 3-4), whether
// the records are read through read_whole_stream (bit 5), and how many
// times the last content is repeated (bits 6-7: 1, 2, 16 or 4096 times, cut
// to just past the loader's read chunk), so that short inputs can make long
// lines. Byte 1 is the separator: the rest is cut at its first occurrences
// into the contents.
#include "side_by_side.hpp"

#include "buffer_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tables larger than this are skipped: they take long to print and check
// and find nothing that a smaller one would not.
constexpr std::size_t MAX_TABLE_BYTES = std::size_t{1} << 18;
constexpr std::size_t MAX_STRETCHED_BYTES = READ_CHUNK + 17;
constexpr std::size_t STRETCH_FACTORS[] = {1, 2, 16, 4096};

[[noreturn]] void fail(const char *what, std::size_t column, std::size_t row)
{
    std::fprintf(stderr, "side_by_side_fuzzer: %s (column %zu, row %zu)\n", what, column, row);
    std::abort();
}

void check(bool ok, const char *what, std::size_t column = 0, std::size_t row = 0)
{
    if (!ok)
        fail(what, column, row);
}

// The harness's own loops are left out of the coverage: counted, they would
// only lead the fuzzer to inputs that make them run longer.
#define HARNESS_ONLY __attribute__((no_sanitize("coverage")))

struct Line {
    std::size_t start;
    std::size_t length;
};

// The expected table, worked out the slow way, a byte at a time.
struct Model {
    std::vector<std::vector<Line>> lines;
    std::vector<std::size_t> widths;
    std::size_t rows;
    std::size_t row_bytes;
};

HARNESS_ONLY Model model_of(const std::vector<std::string> &contents)
{
    Model model{{}, {}, 0, 1};
    for (const std::string &content : contents) {
        std::vector<Line> lines;
        Line line{0, 0};
        std::size_t width = 0;
        for (std::size_t i = 0; i < content.size(); ++i) {
            if (content[i] == '\n') {
                lines.push_back(line);
                line = {i + 1, 0};
            } else if (++line.length > width) {
                width = line.length;
            }
        }
        if (line.length > 0)
            lines.push_back(line);
        model.rows = lines.size() > model.rows ? lines.size() : model.rows;
        model.row_bytes += width;
        model.widths.push_back(width);
        model.lines.push_back(std::move(lines));
    }
    return model;
}

HARNESS_ONLY void check_table(const std::string &out, const std::vector<std::string> &contents,
                              const Model &model)
{
    check(out.size() == model.rows * model.row_bytes, "table size is not rows times row length");
    const std::string spaces(model.row_bytes, ' ');
    for (std::size_t row = 0; row < model.rows; ++row) {
        const char *at = out.data() + row * model.row_bytes;
        for (std::size_t c = 0; c < contents.size(); ++c) {
            const std::vector<Line> &lines = model.lines[c];
            Line line = row < lines.size() ? lines[row] : Line{0, 0};
            check(std::memcmp(at, contents[c].data() + line.start, line.length) == 0,
                  "cell does not hold its line", c, row);
            check(std::memcmp(at + line.length, spaces.data(), model.widths[c] - line.length) == 0,
                  "cell is not padded with spaces", c, row);
            at += model.widths[c];
        }
        check(*at == '\n', "row does not end with a line feed", contents.size(), row);
    }
}

HARNESS_ONLY std::vector<std::string> split_contents(const std::uint8_t *data, std::size_t size)
{
    std::size_t count = (data[0] & 3U) + 1;
    unsigned char separator = data[1];
    std::vector<std::string> contents;
    const auto *rest = reinterpret_cast<const char *>(data + 2);
    std::size_t left = size - 2;
    while (contents.size() + 1 < count) {
        const void *cut = std::memchr(rest, separator, left);
        std::size_t length =
            cut != nullptr ? static_cast<std::size_t>(static_cast<const char *>(cut) - rest) : left;
        contents.emplace_back(rest, length);
        std::size_t used = cut != nullptr ? length + 1 : length;
        rest += used;
        left -= used;
    }
    std::string last(rest, left);
    std::string stretched;
    for (std::size_t i = 0; i < STRETCH_FACTORS[data[0] >> 6]; ++i)
        stretched += last;
    if (stretched.size() > MAX_STRETCHED_BYTES)
        stretched.resize(MAX_STRETCHED_BYTES);
    contents.push_back(stretched);
    return contents;
}

// A record as the loader leaves it: a buffer of capacity + 1 bytes, the
// content, the line feed sentinel at position length, the cursor at the start.
InputRecord load(const std::string &content, bool through_stream)
{
    InputRecord record{};
    if (through_stream) {
        std::FILE *stream = fmemopen(const_cast<char *>(content.data()), content.size(), "r");
        check(stream != nullptr, "fmemopen failed");
        check(read_whole_stream(stream, record) == 0, "read_whole_stream failed");
        check(std::ferror(stream) == 0, "read error on a memory stream");
        std::fclose(stream);
        check(record.length <= record.capacity, "capacity below the length");
    } else {
        record.length = static_cast<std::int32_t>(content.size());
        record.capacity = record.length;
        record.data = static_cast<unsigned char *>(std::malloc(content.size() + 1));
        check(record.data != nullptr, "out of memory");
        std::memcpy(record.data, content.data(), content.size());
        record.data[record.length] = '\n';
    }
    check(static_cast<std::size_t>(record.length) == content.size() &&
              std::memcmp(record.data, content.data(), content.size()) == 0,
          "loaded content differs");
    check(record.data[record.length] == '\n', "no sentinel after the content");
    record.cursor = record.data;
    LineCounts counts = measure_lines(record.data, record.length);
    record.lines = counts.lines;
    record.width = counts.width;
    return record;
}

// Prints the table into a memory stream.
std::string render(InputTable table, std::int32_t rows)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *memory = open_memstream(&buffer, &size);
    check(memory != nullptr, "open_memstream failed");
    Output output{memory, false, false};
    render_side_by_side(table, rows, output);
    check(std::fclose(memory) == 0, "memory stream failed");
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// Gives back a loaded buffer, to the memory room it came from when it was
// read from a stream.
void release(const InputRecord &record, bool through_stream)
{
    if (through_stream)
        release_buffer(record.data);
    else
        std::free(record.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::vector<std::string> contents = split_contents(data, size);
    bool through_stream = (data[0] & 0x20U) != 0;
    std::size_t twin_of = ((data[0] >> 3) & 3U) % contents.size();
    if ((data[0] & 4U) != 0)
        contents.push_back(contents[twin_of]);

    Model model = model_of(contents);
    if (model.rows * model.row_bytes > MAX_TABLE_BYTES)
        return 0;

    // Position 0 stays a zero record, as the program name's does. A twin
    // shares its original's buffer, as the loader's copy of the record does.
    std::vector<InputRecord> records(1);
    std::size_t originals = contents.size() - ((data[0] & 4U) != 0 ? 1 : 0);
    for (std::size_t c = 0; c < originals; ++c)
        records.push_back(load(contents[c], through_stream));
    if (originals < contents.size())
        records.push_back(records[1 + twin_of]);

    for (std::size_t c = 0; c < contents.size(); ++c) {
        const InputRecord &record = records[c + 1];
        check(static_cast<std::size_t>(record.lines) == model.lines[c].size(),
              "measure_lines counts other lines", c);
        check(static_cast<std::size_t>(record.width) == model.widths[c],
              "measure_lines finds another width", c);
    }
    InputTable table(records);
    std::int32_t counted = row_count(table);
    check(static_cast<std::size_t>(counted) == model.rows, "row_count is not the most lines");

    check_table(render(table, counted), contents, model);
    for (std::size_t c = 0; c < contents.size(); ++c) {
        const InputRecord &record = records[c + 1];
        check(record.cursor >= record.data + record.length &&
                  record.cursor <= record.data + record.length + 1,
              "cursor did not pass every line", c);
    }

    for (std::size_t c = 1; c <= originals; ++c)
        release(records[c], through_stream);
    return 0;
}
