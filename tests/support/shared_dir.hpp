// SPDX-License-Identifier: MIT
// The fixture of a test suite whose tests run the programs in one shared
// folder of fixture files.
#pragma once

#include "run_program.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

// The folder is made once before the suite's first test and removed after
// its last. Suite, the fixture itself, fills it in its public static
// write_files(const TempDir &).
template <typename Suite, typename Base = testing::Test>
class SharedDir : public Base {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        Suite::write_files(*dir);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // Runs program in the folder, unless the invocation names another.
    static Outcome run_in_dir(Program program, Invocation inv)
    {
        if (inv.cwd.empty())
            inv.cwd = dir->path().string();
        return run_program(program, inv);
    }

    static inline TempDir *dir = nullptr;
};
