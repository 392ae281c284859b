#include "scene/input.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/messages.h"
#include "render/settings.h"
#include "scene/expr.h"
#include "scene/scanner.h"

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

// The most address space the preprocessor may use. Scenes and their includes are
// text of a few megabytes at most; an include of an endless device such as
// /dev/zero would otherwise grow the preprocessor until the machine runs out of
// memory. Past the limit it fails and the run ends with its failure.
constexpr rlim_t PREPROCESSOR_ADDRESS_SPACE = rlim_t{4} << 30;  // 4 GiB

// A running preprocessor whose standard output is read as the scene. Closing it
// waits for the process and returns its wait status.
class Preprocessor {
public:
    // Starts the program; null stream when it cannot be started. The child limits
    // its address space before it becomes the preprocessor, so the limit holds
    // from the preprocessor's first instruction.
    explicit Preprocessor(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // Tells the parent whether exec failed: closed unwritten on success.
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            if (fds[1] == STDOUT_FILENO) fcntl(fds[1], F_SETFD, 0);
            else dup2(fds[1], STDOUT_FILENO);
            // A lower limit set already stays.
            struct rlimit limit;
            if (getrlimit(RLIMIT_AS, &limit) == 0 &&
                (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > PREPROCESSOR_ADDRESS_SPACE)) {
                limit.rlim_cur = PREPROCESSOR_ADDRESS_SPACE;
                if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
                    limit.rlim_cur = limit.rlim_max;
                setrlimit(RLIMIT_AS, &limit);
            }
            execvp(argv[0], argv.data());
            int error = errno;
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
            _exit(127);
        }
        close(fds[1]);
        close(report[1]);
        if (pid_ < 0) {
            close(fds[0]);
            close(report[0]);
            return;
        }
        int error = 0;
        ssize_t got;
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        close(report[0]);
        if (got > 0) {
            // exec failed: the child has ended already.
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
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

// The -P words are handed to the preprocessor only when every one of them is an
// option that affects preprocessing alone: macros (-D, -U, -undef), include
// directories (-I, -iquote, -isystem, -idirafter, -nostdinc) and files read before
// the scene as if included (-include, -imacros), each value attached or as the
// next word. Anything else could name a second input, an output file (the
// preprocessor takes a second file name or -o as where to write) or change what
// is written, so the whole text is refused.
bool PreprocessingOptions(const std::vector<std::string>& words) {
    static const char* const flags[] = {"-undef", "-nostdinc"};
    static const char* const withValue[] = {"-include", "-imacros", "-iquote", "-isystem",
                                            "-idirafter", "-D", "-U", "-I"};
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool known = false;
        for (const char* f : flags) known = known || w == f;
        if (known) continue;
        for (const char* option : withValue) {
            if (!w.starts_with(option)) continue;
            if (w.size() == std::strlen(option)) {
                // The value is the next word; one that looks like an option is not
                // taken as a value.
                if (i + 1 >= words.size() || words[i + 1].empty() || words[i + 1][0] == '-')
                    return false;
                ++i;
            }
            known = true;
            break;
        }
        if (!known) return false;
    }
    return true;
}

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
        std::vector<std::string> given(words.we_wordv, words.we_wordv + words.we_wordc);
        wordfree(&words);
        if (!PreprocessingOptions(given)) {
            ReportFatal("Cannot use the preprocessor arguments \"%s\".\n",
                          cppArgs->c_str());
        }
        args.insert(args.end(), given.begin(), given.end());
    }
    // The preprocessor has no end-of-options marker; a name that begins with '-'
    // is made relative to the current directory so that it is read as a file.
    if (inputFile) args.push_back(inputFile->starts_with("-") ? "./" + *inputFile : *inputFile);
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
