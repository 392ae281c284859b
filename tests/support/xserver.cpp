/*
 * Starts Xvfb as a child and blocks the constructor until the server has reported its display
 * number through a pipe; the destructor terminates and reaps it. An object that was constructed
 * therefore has both a child to stop and a display name.
 */
#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

XServer::XServer(int width, int height, int depth, const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // The server inherits the write end across exec under this same number, so it can be passed as
    // text.
    std::string fd = std::to_string(fds[1]);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // -displayfd: the server takes the first free display number and
        // writes it to the descriptor once it is ready for clients.
        std::vector<const char*> args = {"Xvfb", "-displayfd", fd.c_str(), "-screen",
                                         "0",    screen.c_str(), "-nolisten", "tcp",
                                         "-noreset"};
        for (const std::string& a : extra) args.push_back(a.c_str());
        args.push_back(nullptr);
        execvp(args[0], const_cast<char* const*>(args.data()));
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early gives end of file at once instead of
    // a 20 second wait.
    close(fds[1]);

    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (;;) {
        // The limit applies to each wait for a byte, not to the whole start.
        int ready = poll(&p, 1, 20000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c;
        ssize_t k = read(fds[0], &c, 1);
        if (k < 0 && errno == EINTR) continue;
        // The newline ends the number: "3" and a newline give display ":3".
        if (k <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // The destructor does not run when a constructor throws, so the child is stopped and reaped
    // here.
    if (number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}
