// SPDX-License-Identifier: MIT
// The programs a test driver runs by default, compiled into each driver with
// the paths of the build it tests.
#include "run_program.hpp"

const char *built_program(Program program)
{
    return program == Program::hcat ? HCAT_PATH : VCAT_PATH;
}
