// SPDX-License-Identifier: MIT
// A scratch folder of fixture files that lives as long as the object.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <errno.h>  // NOLINT(modernize-deprecated-headers): beside mkdtemp
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): mkdtemp is POSIX, not C

class TempDir {
public:
    TempDir()
    {
        // TMPDIR as mkdtemp's callers take it, so that a failure names it.
        const char *tmpdir = getenv("TMPDIR");
        std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
        std::string pattern = folder + "/vhcat-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp in " + folder);
        path_ = pattern;
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path &path() const
    {
        return path_;
    }

    // Writes name with exactly the given bytes and returns its full path.
    std::string write(const std::string &name, const std::string &content) const
    {
        std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

private:
    std::filesystem::path path_;
};
