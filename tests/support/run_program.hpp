// SPDX-License-Identifier: MIT
// Runs a built program as a child process and captures what it did.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

enum class Program { hcat, vcat };

struct Invocation {
    std::vector<std::string> operands;
    std::string input;                // written to the child's standard input
    std::string cwd;                  // the child's working folder, if not empty
    bool close_stdin = false;         // start the child with descriptor 0 closed
    bool close_stdout = false;        // start the child with descriptor 1 closed
    std::string stdout_path;          // send standard output to this file, not a pipe
    std::size_t address_limit = 0;    // RLIMIT_AS of the child in bytes, 0 for none
    std::size_t descriptor_limit = 0; // RLIMIT_NOFILE of the child, 0 for none
    bool fixed_addresses = false;     // start the child without address randomisation
    // Standard input from this file, read from stdin_offset on, not a pipe.
    std::string stdin_path;
    long long stdin_offset = 0;
    std::optional<std::string> argv0; // the child's argv[0], if not its path
    // Variables added to the child's environment, as name and value.
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::size_t> file_size_limit; // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    bool ignore_sigpipe = false;                // start the child with SIGPIPE ignored
    // The bytes of standard output read before its pipe is closed; with 0 it
    // is closed before the child starts, so that its first write fails.
    std::size_t stdout_read_limit = std::numeric_limits<std::size_t>::max();
    // Standard output's pipe non-blocking, and read only after a pause, so
    // that the child finds it full.
    bool stdout_nonblocking = false;
    int stdout_pipe_size = 0;     // the output pipe's size set before the start, 0 to leave it
    int stdout_read_pause_ms = 0; // a pause before each read of standard output, a slow reader's
    // Called with the child's process id once it is started, before its
    // input is written or its output read.
    std::function<void(pid_t)> started;
};

struct Outcome {
    int status; // the exit status, or 128 + the signal that ended the child
    std::string out;
    std::string err;
    // The output pipe's size once the child closed it, where the system
    // tells (F_GETPIPE_SZ), otherwise 0.
    int stdout_pipe_size;
    // Where the child left the file given as standard input (stdin_path), -1 for none.
    long long stdin_offset;
};

// "hcat" or "vcat", for messages; PrintTo lets GoogleTest print it too, and
// testing::PrintToStringParamName name the parameterised tests with it.
[[nodiscard]] const char *program_name(Program program);
void PrintTo(Program program, std::ostream *os);

// The path of the program under test: the built one, or the one that the
// environment variable HCAT or VCAT gives. E2E_LAUNCHER, when set, is the
// command that starts it (an emulator, say); a launched program's argv[0]
// is the launcher's to set, so argv0 cannot be used with one.
[[nodiscard]] std::string program_path(Program program);

// The path of the program that the test driver was built with, which each
// driver defines for its own build of the programs.
[[nodiscard]] const char *built_program(Program program);
[[nodiscard]] bool has_launcher();

// Whether the programs run natively and without the sanitizers, whose
// runtimes, like emulators, reserve far more address space than the tests'
// limits allow.
[[nodiscard]] bool plain_native_build();

// Why a test that runs only when asked, by VARIABLE=1, skips: "" where it
// was asked and the build is plain and native (its limits need one), and
// otherwise how to ask for what, or that the build is not plain.
[[nodiscard]] std::string opt_in_skip(const char *variable, const char *what);

// The size of a pointer in the program under test: 4 for a 32-bit ELF
// program, 8 for a 64-bit one, and this test's own where the file is not ELF.
[[nodiscard]] std::size_t program_pointer_size(Program program);

// Whether a child can be started without address randomisation (Linux's
// personality ADDR_NO_RANDOMIZE, which a container may forbid).
[[nodiscard]] bool can_fix_addresses();

// Runs program; a child still running after a minute is killed, so that a
// program waiting on a second open of a pipe fails its test instead of hanging.
[[nodiscard]] Outcome run_program(Program program, const Invocation &invocation);
