// SPDX-License-Identifier: MIT
// The loader's records: sizes around the read chunk, the sentinel, shared
// buffers of repeated operands, and the failures that stop loading.
#include "input_table.hpp"

#include "buffer_memory.hpp"

#include "../support/line_content.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string content_of(const InputRecord &record)
{
    return {reinterpret_cast<const char *>(record.data), static_cast<std::size_t>(record.length)};
}

TEST(ReadWholeStream, SizesAroundTheChunk)
{
    const std::size_t chunk = READ_CHUNK;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk, 3 * chunk + 7}) {
        std::string content = lines_of(size);
        std::FILE *stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(content.data(), 1, content.size(), stream);
        std::rewind(stream);

        InputRecord record{};
        ASSERT_EQ(read_whole_stream(stream, record), 0);
        std::fclose(stream);

        EXPECT_EQ(content_of(record), content) << size;
        EXPECT_LE(record.length, record.capacity) << size;
        EXPECT_EQ(record.data[record.length], '\n') << size;
        release_buffer(record.data);
    }
}

// The memory is reserved ahead of the chunks that fill it: at once or by
// growing steps for a pipe, and from the size of a regular file, which
// promises more than is left when the file was partly read before; the rest
// is given back.
TEST(ReadWholeStream, PipesAndPartlyReadFiles)
{
    const std::size_t chunk = READ_CHUNK;
    for (std::size_t size : {std::size_t{0}, chunk, 9 * chunk + 5}) {
        std::string content = lines_of(size);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&content, &ends] {
            std::FILE *in = fdopen(ends[1], "wb");
            std::fwrite(content.data(), 1, content.size(), in);
            std::fclose(in);
        });
        std::FILE *pipe_stream = fdopen(ends[0], "rb");
        ASSERT_NE(pipe_stream, nullptr);
        InputRecord piped{};
        ASSERT_EQ(read_whole_stream(pipe_stream, piped), 0);
        writer.join();
        std::fclose(pipe_stream);

        const std::string skipped(3 * chunk + 1, 'x');
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(skipped.data(), 1, skipped.size(), file);
        std::fwrite(content.data(), 1, content.size(), file);
        ASSERT_EQ(std::fseek(file, static_cast<long>(skipped.size()), SEEK_SET), 0);
        InputRecord rest{};
        ASSERT_EQ(read_whole_stream(file, rest), 0);
        std::fclose(file);

        for (const InputRecord &record : {piped, rest}) {
            EXPECT_EQ(content_of(record), content) << size;
            EXPECT_LE(record.length, record.capacity) << size;
            EXPECT_EQ(record.data[record.length], '\n') << size;
        }
        release_buffer(piped.data);
        release_buffer(rest.data);
    }
}

// A buffer that outgrows its arena moves with its content, the buffer
// before it stays whole where it is, and the next buffer follows it. A page
// mapped right past the arena makes it move rather than grow in place; one
// mapped where it was must outlive the arena it left.
TEST(MemoryRoom, BufferMovesOutOfAFullArenaWhole)
{
    constexpr std::size_t mib = std::size_t{1} << 20;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    GrowingBuffer buffer{};
    ASSERT_TRUE(grow_buffer(buffer, 0, READ_CHUNK + 1, 8 * mib));
    unsigned char *filler = buffer.data;
    filler[0] = filler[8 * mib - 1] = 7;
    ASSERT_EQ(finish_buffer(buffer, 8 * mib).data, filler);

    ASSERT_TRUE(grow_buffer(buffer, 0, READ_CHUNK + 1, -1));
    unsigned char *first_place = buffer.data;
    ASSERT_EQ(first_place, filler + 8 * mib);
    void *guard =
        mmap(buffer.data + buffer.room, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    const std::string content = lines_of(12 * mib);
    std::size_t used = 0;
    for (; used < content.size(); used += READ_CHUNK) {
        ASSERT_TRUE(grow_buffer(buffer, used, used + READ_CHUNK + 1, -1)) << used;
        std::memcpy(buffer.data + used, content.data() + used, READ_CHUNK);
    }
    ASSERT_NE(buffer.data, first_place);
    unsigned char *moved = finish_buffer(buffer, used).data;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(moved), used), content);
    EXPECT_EQ(filler[0], 7);
    EXPECT_EQ(filler[8 * mib - 1], 7);

    GrowingBuffer next{};
    ASSERT_TRUE(grow_buffer(next, 0, READ_CHUNK + 1, -1));
    EXPECT_GT(next.data, moved);
    EXPECT_LT(next.data, moved + used + READ_CHUNK);
    release_buffer(finish_buffer(next, 1).data);

    void *probe = mmap(first_place, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    release_buffer(filler);
    EXPECT_EQ(msync(probe, page, MS_ASYNC), 0) << "the arena left behind unmapped a later mapping";
    munmap(probe, page);
    munmap(guard, page);
    release_buffer(moved);
}

// A file found small, whose pages are not faulted in ahead, that grows past
// the end of its arena while it loads moves with its content, after buffers
// just as small that leave it beyond every page faulted in so far. A page
// mapped right past the arena makes it move rather than grow in place.
TEST(MemoryRoom, SmallFileThatGrowsPastItsArenaMoves)
{
    std::vector<unsigned char *> small;
    GrowingBuffer buffer{};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(grow_buffer(buffer, 0, READ_CHUNK + 1, 3));
        buffer.data[0] = static_cast<unsigned char>('a' + i);
        small.push_back(finish_buffer(buffer, 2).data);
    }
    ASSERT_TRUE(grow_buffer(buffer, 0, READ_CHUNK + 1, 3));
    const std::size_t room = buffer.room;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *guard = mmap(buffer.data + room, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    buffer.data[0] = 'g';
    ASSERT_TRUE(grow_buffer(buffer, 1, room + READ_CHUNK + 1, 3));
    std::memset(buffer.data + 1, 'h', room + READ_CHUNK);
    EXPECT_EQ(buffer.data[0], 'g');
    release_buffer(finish_buffer(buffer, room + READ_CHUNK + 1).data);
    munmap(guard, page);
    for (std::size_t i = 0; i < small.size(); ++i) {
        EXPECT_EQ(small[i][0], static_cast<unsigned char>('a' + i)) << i;
        release_buffer(small[i]);
    }
}

class LoadInputs : public testing::Test {
protected:
    // Runs load_inputs into table on operands as a program would get them.
    int load(std::vector<std::string> operands, LoadOptions options)
    {
        release();
        operands.insert(operands.begin(), "prog");
        std::vector<char *> argv;
        argv.reserve(operands.size() + 1);
        for (std::string &operand : operands)
            argv.push_back(operand.data());
        argv.push_back(nullptr);
        return load_inputs(static_cast<std::int32_t>(operands.size()), argv.data(), options, table);
    }

    // The programs keep their tables and buffers to the end of the process;
    // the tests give theirs back, each shared buffer once, so that the leak
    // checker sees only real leaks.
    void release()
    {
        std::set<unsigned char *> buffers;
        for (const InputRecord &record : table)
            if (record.data != nullptr)
                buffers.insert(record.data);
        for (unsigned char *buffer : buffers)
            release_buffer(buffer);
        std::free(table.data());
        table = {};
    }
    void TearDown() override
    {
        release();
    }

    InputTable table;
    TempDir dir;
    std::string a = dir.write("a", "ab\nxyz\n");
    std::string b = dir.write("b", "1\n22\n333\n4444\n");
    std::string empty = dir.write("empty", "");
};

TEST_F(LoadInputs, NoOperandsGiveOnlyTheZeroRecord)
{
    ASSERT_EQ(load({}, {.measure = true}), 0);
    ASSERT_EQ(table.size(), 1U);
    EXPECT_EQ(table[0].data, nullptr);
    EXPECT_EQ(table[0].capacity, 0);
}

TEST_F(LoadInputs, RecordsHoldContentSentinelAndMeasurements)
{
    ASSERT_EQ(load({a, empty, b}, {.measure = true}), 0);
    ASSERT_EQ(table.size(), 4U);
    EXPECT_EQ(table[0].data, nullptr);

    const struct {
        std::string content;
        std::int32_t lines, width;
    } expected[] = {{"ab\nxyz\n", 2, 3}, {"", 0, 0}, {"1\n22\n333\n4444\n", 4, 4}};
    for (std::size_t i = 0; i < 3; ++i) {
        const InputRecord &record = table[i + 1];
        EXPECT_EQ(content_of(record), expected[i].content);
        EXPECT_EQ(record.lines, expected[i].lines);
        EXPECT_EQ(record.width, expected[i].width);
        EXPECT_LE(record.length, record.capacity);
        EXPECT_EQ(record.data[record.length], '\n');
        EXPECT_EQ(record.cursor, record.data);
    }
}

// Each record's buffer is capacity + 1 bytes of its own: filling every
// record's room past its sentinel leaves every content and sentinel whole,
// however the buffers lie, one after another in an arena or on the heap.
TEST_F(LoadInputs, EachBufferHoldsItsCapacityAlone)
{
    std::string wide = dir.write("wide", lines_of(3 * READ_CHUNK + 5));
    std::string chunk = dir.write("chunk", lines_of(READ_CHUNK));
    std::vector<std::string> operands = {a, empty, wide, b, chunk, a, empty};
    ASSERT_EQ(load(operands, {.measure = false}), 0);
    std::vector<std::string> contents;
    for (std::size_t i = 1; i < table.size(); ++i)
        contents.push_back(content_of(table[i]));
    for (std::size_t i = 1; i < table.size(); ++i) {
        InputRecord &record = table[i];
        ASSERT_LE(record.length, record.capacity) << i;
        std::memset(record.data + record.length + 1, 'x',
                    static_cast<std::size_t>(record.capacity - record.length));
    }
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(content_of(table[i]), contents[i - 1]) << i;
        EXPECT_EQ(table[i].data[table[i].length], '\n') << i;
    }
}

TEST_F(LoadInputs, WithoutMeasureLinesAndWidthStayZero)
{
    ASSERT_EQ(load({b}, {.measure = false}), 0);
    EXPECT_EQ(table[1].length, 14);
    EXPECT_EQ(table[1].lines, 0);
    EXPECT_EQ(table[1].width, 0);
}

TEST_F(LoadInputs, RepeatedOperandsShareTheFirstOccurrencesBuffer)
{
    ASSERT_EQ(load({a, b, b, a, a}, {.measure = true}), 0);
    EXPECT_NE(table[1].data, table[2].data);
    for (auto [repeat, first] : {std::pair<std::size_t, std::size_t>{3, 2}, {4, 1}, {5, 1}}) {
        EXPECT_EQ(std::memcmp(&table[repeat], &table[first], sizeof(InputRecord)), 0) << repeat;
        EXPECT_EQ(table[repeat].cursor, table[first].data) << repeat;
    }
}

TEST_F(LoadInputs, TwinsAreEqualStringsNotEqualFiles)
{
    std::string same_file = dir.path().string() + "/./a";
    ASSERT_EQ(load({a, same_file}, {.measure = true}), 0);
    EXPECT_NE(table[1].data, table[2].data);
    EXPECT_EQ(content_of(table[1]), content_of(table[2]));
}

TEST(FindEarlierTwin, FirstEqualOperandOrNone)
{
    char words[7][5] = {"prog", "x", "y", "x", "X", "-", "-"};
    char *argv[] = {words[0], words[1], words[2], words[3], words[4], words[5], words[6], nullptr};
    const std::int32_t expected[] = {0, 0, 0, 1, 0, 0, 5};
    for (std::int32_t i = 1; i < 7; ++i)
        EXPECT_EQ(find_earlier_twin(argv, i), expected[i]) << i;
}

TEST_F(LoadInputs, StopsAtAnOperandThatCannotBeLoaded)
{
    for (const std::string &bad : {dir.path().string() + "/missing", std::string(""),
                                   std::string("-x"), dir.path().string()}) {
        testing::internal::CaptureStdout();
        int status = load({a, bad, b}, {.measure = true});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can not open " + bad + "\n") << bad;
        EXPECT_EQ(status, 1) << bad;
        EXPECT_EQ(content_of(table[1]), "ab\nxyz\n") << bad;
        EXPECT_EQ(table[3].data, nullptr) << bad;
    }
}

#ifdef __GLIBC__
// A stream over content whose reads fail from byte fail_at on, as those of
// a failing disk would; fopencookie makes it a FILE.
struct FailingSource {
    std::string content;
    std::size_t fail_at;
    std::size_t at = 0;
};

ssize_t read_failing(void *cookie, char *buffer, std::size_t size)
{
    auto *source = static_cast<FailingSource *>(cookie);
    if (source->at >= source->fail_at) {
        errno = EIO;
        return -1;
    }
    std::size_t n =
        std::min({size, source->fail_at - source->at, source->content.size() - source->at});
    std::copy_n(source->content.data() + source->at, n, buffer);
    source->at += n;
    return static_cast<ssize_t>(n);
}
#endif

// A read that fails, at the first read, inside or at the end of a chunk, or
// at the last read, where the end would have been seen, stops loading with
// the operand's message, and leaves no part of the input in its record.
// The stream stands in for standard input, which the GNU C library lets a
// program assign.
TEST_F(LoadInputs, ReadFailureAtAnyReadStopsLoading)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "needs the GNU C library, whose standard input a program can assign";
#else
    const std::size_t chunk = READ_CHUNK;
    const std::string content = lines_of(3 * chunk + 100);
    for (std::size_t fail_at : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1,
                                2 * chunk, 3 * chunk, content.size(), content.size() + 1}) {
        FailingSource source{content, fail_at};
        std::FILE *saved = stdin;
        stdin = fopencookie(&source, "rb", {read_failing, nullptr, nullptr, nullptr});
        ASSERT_NE(stdin, nullptr);
        testing::internal::CaptureStdout();
        int status = load({a, "-", b}, {.measure = true});
        std::string out = testing::internal::GetCapturedStdout();
        stdin = saved;

        EXPECT_EQ(content_of(table[1]), "ab\nxyz\n") << fail_at;
        if (fail_at > content.size()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, "");
            EXPECT_EQ(content_of(table[2]), content);
            continue;
        }
        EXPECT_EQ(status, 1) << fail_at;
        EXPECT_EQ(out, "Can not open -\n") << fail_at;
        const InputRecord &failed = table[2];
        EXPECT_EQ(failed.length, 0) << fail_at;
        EXPECT_EQ(failed.capacity, 0) << fail_at;
        EXPECT_EQ(failed.lines, 0) << fail_at;
        EXPECT_EQ(failed.width, 0) << fail_at;
        EXPECT_EQ(failed.cursor, nullptr) << fail_at;
        EXPECT_EQ(table[3].data, nullptr) << fail_at;
    }
#endif
}

} // namespace
