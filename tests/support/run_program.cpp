/*
 * Runs a child with its three standard streams on pipes: one poll loop in the parent feeds the
 * input and drains both outputs until they end, and then the child is reaped for its status. The
 * helpers below it find programs and hold scratch files, so a test can write a file through
 * TempDir, name it in argv and run the program. There is no PATH search at exec, so argv[0] has to
 * be a path already, as Program and ToolPath give. Failures to set up pipes or fork throw, while
 * those in the child appear as status 126 or 127.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Also marks the descriptor as -1, which the poll loop takes to mean that the stream is finished.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        // Changing directory before execv means that a relative argv[0] is resolved from workDir.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }

    // If the parent kept out[1] or err[1] open, its reads would never see end of file and the loop
    // below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int inFd = in[1], outFd = out[0], errFd = err[0];
    // A child that exits without reading its input then makes write fail instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);
    // Poll promises room for some bytes, not for all that remain; a blocking write could stall
    // while the child itself waits for its full output pipe to be drained.
    fcntl(inFd, F_SETFL, O_NONBLOCK);

    RunResult result;
    size_t written = 0;
    if (options.input.empty()) CloseFd(inFd);
    char buf[65536];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; i++) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                // A write may be partial: if 65536 of 100000 bytes are taken, the next round
                // offers the remaining 34464. Closing after the last byte gives the child its end
                // of file.
                ssize_t k = write(inFd, options.input.data() + written, options.input.size() - written);
                if (k > 0) written += static_cast<size_t>(k);
                if (k < 0 || written == options.input.size()) CloseFd(inFd);
                continue;
            }
            ssize_t k = read(fds[i].fd, buf, sizeof buf);
            if (k <= 0) {
                if (fds[i].fd == outFd) CloseFd(outFd); else CloseFd(errFd);
                continue;
            }
            (fds[i].fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(k));
        }
    }
    CloseFd(inFd);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // A child killed by SIGSEGV (11) gives 139.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// The environment may point elsewhere (LUM_BIN, LUM_SOURCE), e.g. to test an
// installed program; by default the build tree's own folders are used.
std::string BinDir() {
    const char* dir = std::getenv("LUM_BIN");
    return dir != nullptr ? dir : LUM_BIN_DIR;
}

std::string SourceDir() {
    const char* dir = std::getenv("LUM_SOURCE");
    return dir != nullptr ? dir : LUM_SOURCE_DIR;
}

std::string Program(const std::string& name) { return BinDir() + "/" + name; }

// Empty PATH entries are skipped: "/a::/b" tries /a, passes over the empty piece at 3, then tries
// /b.
std::string ToolPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumtest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    std::string file = (path_ / name).string();
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
