// Runs a program as a child process and collects what it wrote and how it ended.
// Shared by the end-to-end tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    std::string input;                                  // written to standard input
    std::vector<std::pair<std::string, std::string>> env;  // variables set for the child
    std::vector<std::string> unsetEnv = {"DISPLAY"};     // variables removed for the child
    std::string workDir;                                // empty: the current directory
};

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The directory of the built programs and of the source tree.
std::string BinDir();
std::string SourceDir();
// Path of one of the built programs, e.g. Program("lumdraw").
std::string Program(const std::string& name);
// The full path of a program found on PATH (rletopnm, xwd, ...), or an empty string.
std::string ToolPath(const std::string& name);

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes text to a file in the directory and returns its path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
