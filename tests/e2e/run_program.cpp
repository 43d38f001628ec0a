// SPDX-License-Identifier: MIT
// Child processes for the end-to-end tests: fork, exec, and a poll loop
// that feeds standard input while it drains standard output and error.
#include "run_program.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime is POSIX
#include <unistd.h>

namespace {

// Splits on whitespace alone, with no quoting, so a launcher path cannot contain a space. An unset
// or blank variable gives an empty list, which has_launcher reports as false.
std::vector<std::string> launcher_words()
{
    std::vector<std::string> words;
    if (const char *launcher = std::getenv("E2E_LAUNCHER")) {
        std::istringstream split(launcher);
        for (std::string word; split >> word;)
            words.push_back(word);
    }
    return words;
}

// Runs in the forked child, so it must not allocate: under an address
// limit an allocation would fail and throw into a copy of the test.
[[noreturn]] void exec_child(char *const argv[], const Invocation &inv, int in_fd, int out_fd,
                             int err_fd)
{
    // An ignored signal stays ignored across exec, and run_program ignores SIGPIPE before it
    // forks.
    std::signal(SIGPIPE, SIG_DFL);
    if (inv.address_limit != 0) {
        rlimit limit{inv.address_limit, inv.address_limit};
        // The limit survives exec, so it binds the program, or the launcher when there is one.
        setrlimit(RLIMIT_AS, &limit);
    }
    if (!inv.cwd.empty() && chdir(inv.cwd.c_str()) != 0)
        _exit(126);
    if (inv.close_stdin)
        close(0);
    else
        dup2(in_fd, 0);
    // Descriptors made by dup2 do not inherit O_CLOEXEC, so 0, 1 and 2 stay open across exec while
    // the pipe ends they came from close.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execvp(argv[0], argv);
    // Reached only when exec fails; the parent sees 127 as an ordinary exit status, as it does 126
    // for a failed chdir.
    _exit(127);
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

std::string program_path(const char *variable)
{
    if (const char *path = std::getenv(variable))
        return path;
    return std::string_view(variable) == "HCAT" ? HCAT_PATH : VCAT_PATH;
}

bool has_launcher()
{
    return !launcher_words().empty();
}

Outcome run_program(const std::string &program, const Invocation &inv)
{
    // Holds for the whole test process: a write to a child that has stopped reading then fails
    // with EPIPE instead of ending the tests.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = launcher_words();
    words.push_back(program);
    words.insert(words.end(), inv.operands.begin(), inv.operands.end());
    // The pointers lead into words, which must not change from here until the exec. The list is
    // built before the fork because exec_child must not allocate.
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    int err[2];
    // Without O_CLOEXEC the program would inherit the write end of its own input pipe and never
    // see that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int out_target = out[1];
    // There is no O_CREAT, so the file must already exist. The output pipe then carries nothing
    // and outcome.out stays empty.
    if (!inv.stdout_path.empty())
        out_target = open(inv.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0)
        exec_child(argv.data(), inv, in[0], out_target, err[1]);
    // While the parent held a write end of the output pipes, its reads would never reach end of
    // file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (out_target != out[1])
        close(out_target);

    Outcome outcome{0, {}, {}};
    std::size_t written = 0;
    int in_fd = in[1];
    if (inv.input.empty()) {
        close(in_fd);
        // poll skips negative descriptors, so -1 marks a finished stream here and in the loop
        // below.
        in_fd = -1;
    } else {
        // A blocking write of more than the pipe holds would wait for a child
        // that never reads its input, while that child waits for us to drain
        // its output.
        fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    }
    int open_outputs = 2;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    std::string *sinks[2] = {&outcome.out, &outcome.err};
    const double deadline = now() + 60;
    bool killed = false;
    while (open_outputs > 0 || fds[2].fd >= 0) {
        if (!killed && now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // The timeout brings the loop back to the deadline check at least about once a second,
        // even when the child is silent.
        if (poll(fds, 3, 1000) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_outputs;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ssize_t n = write(fds[2].fd, inv.input.data() + written, inv.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A full pipe is retried from written: if 65536 of 100000 bytes went in, 34464 remain.
            // Another error, such as EPIPE, drops the rest of the input without failing the run.
            bool full = n < 0 && (errno == EAGAIN || errno == EINTR);
            if ((n <= 0 && !full) || written == inv.input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // A child killed at the deadline by SIGKILL, signal 9, reports 137.
    outcome.status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return outcome;
}
