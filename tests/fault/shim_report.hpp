// SPDX-License-Identifier: MIT
// The report that a shim of the test build writes as the program exits.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

// Writes counts on one line, each followed by a space, to the file that the
// environment variable names, if it names one. It allocates nothing, so
// that it can run after the allocator's shim has stopped counting.
inline void write_report(const char *variable, std::initializer_list<long> counts)
{
    const char *path = std::getenv(variable);
    if (path == nullptr)
        return;
    char line[256];
    std::size_t used = 0;
    for (long count : counts) {
        int n = std::snprintf(line + used, sizeof line - used, "%ld ", count);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof line - used)
            return;
        used += static_cast<std::size_t>(n);
    }
    line[used - 1] = '\n';
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, used);
    (void)ignored;
    close(fd);
}
