// SPDX-License-Identifier: MIT
// The output of a run: the stream the output stages write to, the program's
// own verdict of whether a write failed, and the final flush and close.
#pragma once

#include <cstddef>
#include <cstdio>

// The size of the output's buffer, and so of the pieces it is written in.
inline constexpr int OUTPUT_BUFFER = 1 << 16;

struct Output {
    std::FILE *stream;
    // The verdict: whether a write to the output has failed. The program's
    // own stream sets it where the write fails; over the C library's stream
    // output_failed reads it from that stream's error flag, all there is.
    bool failed;
    bool own_stream;
    // Whether standard output is a pipe that takes pages by reference; a
    // refusal clears it for the rest of the run.
    bool takes_pages;
};

// Readies standard output for an output of size bytes and returns the
// output to write it to. A pipe smaller than the output is enlarged, never
// shrunk. Where the system lets a program make a stream of its own, the
// stream writes nothing more once a write has failed, retries a write that
// a signal interrupted, and waits while a non-blocking standard output is
// full instead of failing.
[[nodiscard]] Output &open_output(long long size);

// Whether a write to out has failed; the output stages ask it as they go,
// and stop.
[[nodiscard]] inline bool output_failed(Output &out)
{
    if (!out.own_stream && !out.failed)
        out.failed = std::ferror(out.stream) != 0;
    return out.failed;
}

// Writes size bytes at data to out, after what the stream holds. The bytes
// must never change again and stay mapped until the process ends, as a
// loaded input's buffer does and the stream's own, which is reused, does
// not: a large piece may go to a pipe as its pages, which the reader copies
// only as it reads them, perhaps after the exit (docs/performance.md, "The
// output buffer and the output pipe").
void write_finished(Output &out, const unsigned char *data, std::size_t size);

// Flushes and closes out after an output stage; returns 1 if any write, the
// final flush or the close failed. After a failed write nothing that out
// still holds is written.
[[nodiscard]] int finish_output(Output &out);
