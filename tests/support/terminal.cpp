/*
 * Runs a child with standard output on a pipe and standard error on a pseudo-terminal, and
 * collects both in one poll loop until each has ended. The master side is opened and unlocked
 * before the fork; the child opens the slave by name and sets its mode and width before exec, so
 * the program finds them in place from its start. Standard input is /dev/null, and options.input
 * is not used.
 */
#include "tests/support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

RunResult RunOnTerminal(const std::vector<std::string>& argv, const RunOptions& options,
                        int columns) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const std::string slaveName = ptsname(master);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The new session leaves the test's controlling terminal behind, so the child is detached
        // from it before the slave is opened.
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        termios mode{};
        tcgetattr(slave, &mode);
        // Without raw mode the terminal's output processing could turn each newline into a
        // carriage return and newline.
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        ioctl(slave, TIOCSWINSZ, &size);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(slave, 2);
        for (int fd : {null, out[0], out[1], slave, master}) close(fd);
        for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // Only the pipe's write end needs closing here, because the parent never opened the slave.
    close(out[1]);

    RunResult result;
    int fds[2] = {master, out[0]};
    bool open[2] = {true, true};
    char buf[65536];
    while (open[0] || open[1]) {
        pollfd p[2];
        int n = 0;
        // Maps a poll slot back to its stream, as finished streams are left out: once the terminal
        // has ended, slot 0 is stream 1, standard output.
        int which[2];
        for (int i = 0; i < 2; i++) {
            if (!open[i]) continue;
            p[n] = {fds[i], POLLIN, 0};
            which[n++] = i;
        }
        if (poll(p, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < n; k++) {
            if (p[k].revents == 0) continue;
            int i = which[k];
            ssize_t got = read(fds[i], buf, sizeof buf);
            // The terminal side reads EIO once the program and its children
            // have closed it.
            if (got <= 0) {
                // This only takes the stream out of the polling; both descriptors are closed after
                // the loop.
                open[i] = false;
                continue;
            }
            (i == 0 ? result.err : result.out).append(buf, static_cast<size_t>(got));
        }
    }
    close(master);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
