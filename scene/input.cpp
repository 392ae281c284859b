#include "scene/input.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <cstdio>

#include "render/messages.h"
#include "render/settings.h"
#include "scene/expr.h"
#include "scene/scanner.h"

extern char** environ;

namespace {

// The macro preprocessor, started directly (no shell sees the file name or the -P
// text). Its traditional mode passes scene text through as written: identifiers
// with "-", paths beginning with "//" and apostrophes are not C tokens to it, and
// -undef keeps system names such as "unix" or "linux" from being replaced. That
// mode would delete comments outright and so join the tokens on either side
// ("3/* x */4" into "34"); -C leaves them to the scanner, where a comment
// separates tokens as it does without the preprocessor.
const char* const PREPROCESSOR = "cpp";
const char* const PREPROCESSOR_OPTIONS[] = {"-traditional-cpp", "-undef", "-C"};

std::string CommandText(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

// A running preprocessor whose standard output is read as the scene. Closing it
// waits for the process and returns its wait status.
class Preprocessor {
public:
    // Starts the program; null stream when it cannot be started.
    explicit Preprocessor(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // A pipe end that landed on the child's standard output must survive exec.
        if (fds[1] == STDOUT_FILENO) fcntl(fds[1], F_SETFD, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        stream_ = fdopen(fds[0], "r");
        if (stream_ == nullptr) close(fds[0]);
    }
    ~Preprocessor() { Close(); }
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    FILE* stream() const { return stream_; }

    // Closes the pipe and waits for the program; its wait status (0 when it was
    // never started).
    int Close() {
        if (stream_ != nullptr) std::fclose(stream_);
        stream_ = nullptr;
        int status = 0;
        if (pid_ > 0) {
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* stream_ = nullptr;
};

// An opened scene file, closed again when done.
class SceneFile {
public:
    explicit SceneFile(const std::string& name) : stream_(std::fopen(name.c_str(), "r")) {}
    ~SceneFile() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    SceneFile(const SceneFile&) = delete;
    SceneFile& operator=(const SceneFile&) = delete;
    FILE* stream() const { return stream_; }

private:
    FILE* stream_;
};

void Parse(FILE* stream) {
    InputStream = stream;
    InputLine = 1;
    SymbolTableInit();
    ScannerRestart();
    ParseScene();
}

}  // namespace

std::vector<std::string> PreprocessorArguments(const std::optional<std::string>& cppArgs,
                                               const std::optional<std::string>& inputFile) {
    std::vector<std::string> args = {PREPROCESSOR};
    for (const char* option : PREPROCESSOR_OPTIONS) args.push_back(option);
    if (cppArgs && !cppArgs->empty()) {
        wordexp_t words;
        int rc = wordexp(cppArgs->c_str(), &words, WRDE_NOCMD);
        if (rc != 0) {
            if (rc == WRDE_NOSPACE) wordfree(&words);
            ReportFatal("Cannot use the preprocessor arguments \"%s\".\n", cppArgs->c_str());
        }
        for (size_t i = 0; i < words.we_wordc; ++i) args.push_back(words.we_wordv[i]);
        wordfree(&words);
    }
    if (inputFile) args.push_back(*inputFile);
    return args;
}

void ReadScene() {
    const Settings& s = gSettings;
    InputFileName = s.inputFile ? *s.inputFile : "stdin";
    InputLine = 1;
    if (s.useCpp) {
        std::vector<std::string> args = PreprocessorArguments(s.cppArgs, s.inputFile);
        Preprocessor cpp(args);
        if (cpp.stream() == nullptr)
            ReportFatal("popen of \"%s\" failed!\n", CommandText(args).c_str());
        Parse(cpp.stream());
        int status = cpp.Close();
        InputStream = nullptr;
        // The preprocessor has said what went wrong on standard error already.
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            ReportFatal("The preprocessor \"%s\" ended with exit status %d.\n", PREPROCESSOR,
                        WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            ReportFatal("The preprocessor \"%s\" was ended by signal %d.\n", PREPROCESSOR,
                        WTERMSIG(status));
        return;
    }
    if (!s.inputFile) {
        Parse(stdin);
        InputStream = nullptr;
        return;
    }
    SceneFile file(*s.inputFile);
    if (file.stream() == nullptr) ReportFatal("Cannot open %s.\n", s.inputFile->c_str());
    Parse(file.stream());
    InputStream = nullptr;
}
