// SPDX-License-Identifier: MIT
// Child processes for the end-to-end tests: fork, exec, and a poll loop
// that feeds standard input while it drains standard output and error.
#include "run_program.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime is POSIX
#include <unistd.h>
#if __has_include(<sys/personality.h>)
#include <sys/personality.h>
#define HAVE_PERSONALITY 1
#endif

// POSIX names it, but not every unistd.h declares it.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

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

// The descriptors that run_program holds, each closed once: by close, or
// when run_program leaves, by a throw too.
class Descriptors {
public:
    Descriptors() = default;
    Descriptors(const Descriptors &) = delete;
    Descriptors &operator=(const Descriptors &) = delete;
    ~Descriptors()
    {
        for (int fd : held_)
            ::close(fd);
    }

    // Takes fd, unless it is negative (a failed open), and returns it.
    int hold(int fd)
    {
        if (fd >= 0)
            held_.push_back(fd);
        return fd;
    }

    void close(int fd)
    {
        auto found = std::find(held_.begin(), held_.end(), fd);
        if (found != held_.end()) {
            held_.erase(found);
            ::close(fd);
        }
    }

private:
    std::vector<int> held_;
};

// A pipe whose ends are closed in the child at exec. pipe2 would set the
// flag at once, but macOS lacks it; the tests fork from one thread only, so
// no child can start between the two steps.
void make_pipe(Descriptors &held, int ends[2])
{
    if (pipe(ends) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    held.hold(ends[0]);
    held.hold(ends[1]);
    for (int i = 0; i < 2; ++i)
        if (fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "fcntl FD_CLOEXEC");
}

#ifdef HAVE_PERSONALITY
// Turns address randomisation off for the programs this process executes
// from now on, and tells whether the system agreed.
bool fix_addresses()
{
    constexpr unsigned long query = 0xffffffff;
    int persona = personality(query);
    if (persona == -1 || personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1)
        return false;
    persona = personality(query);
    return persona != -1 && (static_cast<unsigned long>(persona) & ADDR_NO_RANDOMIZE) != 0;
}
#endif

// Runs in the forked child, so it must not allocate: under an address
// limit an allocation would fail and throw into a copy of the test.
[[noreturn]] void exec_child(const char *file, char *const argv[], char **envp,
                             const Invocation &inv, int in_fd, int out_fd, int err_fd)
{
    std::signal(SIGPIPE, inv.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (inv.address_limit != 0) {
        rlimit limit{inv.address_limit, inv.address_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (inv.descriptor_limit != 0) {
        rlimit limit{inv.descriptor_limit, inv.descriptor_limit};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#ifdef HAVE_PERSONALITY
    if (inv.fixed_addresses)
        fix_addresses();
#endif
    if (inv.file_size_limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{*inv.file_size_limit, *inv.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!inv.cwd.empty() && chdir(inv.cwd.c_str()) != 0)
        _exit(126);
    if (inv.close_stdin)
        close(0);
    else
        dup2(in_fd, 0);
    if (inv.close_stdout)
        close(1);
    else
        dup2(out_fd, 1);
    dup2(err_fd, 2);
    environ = envp;
    execvp(file, argv);
    _exit(127);
}

// The parent's environment with the invocation's variables put in. A
// library preloaded into every program, such as faketime's, may open a file
// at start-up and so take a descriptor that the invocation closed, which the
// program would then read or write as its own: a run that closes one leaves
// the preloaded libraries out.
std::vector<std::string> child_environment(const Invocation &inv)
{
    std::vector<std::pair<std::string, std::string>> added = inv.environment;
    if ((inv.close_stdin || inv.close_stdout) && std::getenv("LD_PRELOAD") != nullptr)
        added.emplace_back("LD_PRELOAD", "");
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string_view name(*entry, std::strcspn(*entry, "="));
        bool replaced = false;
        for (const auto &[variable, value] : added)
            replaced = replaced || name == variable;
        if (!replaced)
            entries.emplace_back(*entry);
    }
    for (const auto &[variable, value] : added) {
        std::string entry = variable;
        entry += '=';
        entry += value;
        entries.push_back(entry);
    }
    return entries;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

bool can_fix_addresses()
{
#ifdef HAVE_PERSONALITY
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(fix_addresses() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return false;
#endif
}

const char *program_name(Program program)
{
    return program == Program::hcat ? "hcat" : "vcat";
}

void PrintTo(Program program, std::ostream *os)
{
    *os << program_name(program);
}

std::string program_path(Program program)
{
    const char *variable = program == Program::hcat ? "HCAT" : "VCAT";
    if (const char *path = std::getenv(variable))
        return path;
    return built_program(program);
}

bool has_launcher()
{
    return !launcher_words().empty();
}

bool plain_native_build()
{
#ifdef E2E_SANITIZED
    return false;
#else
    return !has_launcher();
#endif
}

std::string opt_in_skip(const char *variable, const char *what)
{
    const char *wanted = std::getenv(variable);
    if (wanted == nullptr || std::string_view(wanted) != "1")
        return std::string("set ") + variable + "=1 to run " + what;
    if (!plain_native_build())
        return "needs a plain native build";
    return "";
}

std::size_t program_pointer_size(Program program)
{
    // The identification bytes open every ELF file alike, whatever its byte
    // order: the magic number, then the class, 1 for 32-bit and 2 for 64-bit.
    int fd = open(program_path(program).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        unsigned char ident[5] = {};
        ssize_t n = read(fd, ident, sizeof ident);
        close(fd);
        bool elf = n == static_cast<ssize_t>(sizeof ident) && std::memcmp(ident, "\177ELF", 4) == 0;
        if (elf && (ident[4] == 1 || ident[4] == 2))
            return ident[4] == 1 ? 4 : 8;
    }
    return sizeof(void *);
}

Outcome run_program(Program program, const Invocation &inv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = launcher_words();
    if (inv.argv0 && !words.empty())
        throw std::logic_error("a launched program's argv[0] cannot be chosen");
    words.push_back(program_path(program));
    const std::string file = words.front();
    if (inv.argv0)
        words.front() = *inv.argv0;
    words.insert(words.end(), inv.operands.begin(), inv.operands.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = child_environment(inv);
    std::vector<char *> envp;
    envp.reserve(entries.size() + 1);
    for (std::string &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    Descriptors held;
    int in[2];
    int out[2];
    int err[2];
    make_pipe(held, in);
    make_pipe(held, out);
    make_pipe(held, err);
    int out_target = out[1];
    if (!inv.stdout_path.empty()) {
        out_target = held.hold(open(inv.stdout_path.c_str(), O_WRONLY | O_CLOEXEC));
        if (out_target < 0)
            throw std::system_error(errno, std::generic_category(), "open " + inv.stdout_path);
    }
    int in_source = in[0];
    if (!inv.stdin_path.empty()) {
        in_source = held.hold(open(inv.stdin_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (in_source < 0 || lseek(in_source, inv.stdin_offset, SEEK_SET) < 0)
            throw std::system_error(errno, std::generic_category(), "open " + inv.stdin_path);
    }
#ifdef F_SETPIPE_SZ
    if (inv.stdout_pipe_size != 0 && fcntl(out[0], F_SETPIPE_SZ, inv.stdout_pipe_size) < 0)
        throw std::system_error(errno, std::generic_category(), "fcntl F_SETPIPE_SZ");
#endif
    if (inv.stdout_nonblocking)
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    int open_outputs = 2;
    if (inv.stdout_read_limit == 0) {
        held.close(out[0]);
        out[0] = -1;
        --open_outputs;
    }
    pid_t pid = fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0)
        exec_child(file.c_str(), argv.data(), envp.data(), inv, in_source, out_target, err[1]);
    held.close(in[0]);
    held.close(out[1]);
    held.close(err[1]);
    if (out_target != out[1])
        held.close(out_target);
    if (inv.started)
        inv.started(pid);

    Outcome outcome{0, {}, {}, 0, -1};
    std::size_t written = 0;
    int in_fd = in[1];
    if (inv.input.empty()) {
        held.close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of more than the pipe holds would wait for a child
        // that never reads its input, while that child waits for us to drain
        // its output.
        fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    std::string *sinks[2] = {&outcome.out, &outcome.err};
    const double deadline = now() + 60;
    bool killed = false;
    if (inv.stdout_nonblocking) {
        timespec pause{0, 100000000};
        nanosleep(&pause, nullptr);
    }
    while (open_outputs > 0 || fds[2].fd >= 0) {
        if (!killed && now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 3, 1000) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            std::size_t wanted = sizeof buffer;
            if (i == 0) {
                wanted = std::min(wanted, inv.stdout_read_limit - outcome.out.size());
                timespec pause{0, inv.stdout_read_pause_ms * 1000000L};
                if (inv.stdout_read_pause_ms > 0)
                    nanosleep(&pause, nullptr);
            }
            ssize_t n = read(fds[i].fd, buffer, wanted);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
#ifdef F_GETPIPE_SZ
            if (i == 0 && n == 0)
                outcome.stdout_pipe_size = std::max(0, fcntl(fds[0].fd, F_GETPIPE_SZ));
#endif
            if (n <= 0 || (i == 0 && outcome.out.size() == inv.stdout_read_limit)) {
                held.close(fds[i].fd);
                fds[i].fd = -1;
                --open_outputs;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ssize_t n = write(fds[2].fd, inv.input.data() + written, inv.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            bool full = n < 0 && (errno == EAGAIN || errno == EINTR);
            if ((n <= 0 && !full) || written == inv.input.size()) {
                held.close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    outcome.status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (in_source != in[0]) {
        outcome.stdin_offset = lseek(in_source, 0, SEEK_CUR);
        held.close(in_source);
    }
    return outcome;
}
