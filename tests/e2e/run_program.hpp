// SPDX-License-Identifier: MIT
// Runs a built program as a child process and captures what it did.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Invocation {
    std::vector<std::string> operands;
    std::string input;             // written to the child's standard input
    std::string cwd;               // the child's working folder, if not empty
    bool close_stdin = false;      // start the child with descriptor 0 closed
    std::string stdout_path;       // send standard output to this file, not a pipe
    std::size_t address_limit = 0; // RLIMIT_AS of the child in bytes, 0 for none
};

struct Outcome {
    int status; // the exit status, or 128 + the signal that ended the child
    std::string out;
    std::string err;
};

// The program under test, "HCAT" or "VCAT": the built one, or the one that
// the environment variable of that name gives. E2E_LAUNCHER, when set, is
// the command that starts it (an emulator, say).
[[nodiscard]] std::string program_path(const char *variable);
[[nodiscard]] bool has_launcher();

// Runs program; a child still running after a minute is killed, so that a
// program waiting on a second open of a pipe fails its test instead of hanging.
[[nodiscard]] Outcome run_program(const std::string &program, const Invocation &invocation);
