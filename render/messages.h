// The one message routine, and the scene-reading position it reports.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

// Message levels: 0 is a warning that -q suppresses, 1 a warning that is always
// printed, 2 an error (exit 1), 3 a fatal error (exit 2), anything else exit 3.
enum MessageLevel : int {
    MSG_QUIET_WARNING = 0,
    MSG_WARNING = 1,
    MSG_ERROR = 2,
    MSG_FATAL = 3,
};

// Prints "prog: Level: " (with "file, line N: " while the scene is being read)
// and the formatted text on standard error; levels 2 and above end the program.
[[gnu::format(printf, 2, 3)]] void ReportMessage(int level, const char* format, ...);
// The error and fatal levels, which never return: ReportMessage(MSG_ERROR, ...)
// and ReportMessage(MSG_FATAL, ...) as the compiler can see they end the program.
[[noreturn, gnu::format(printf, 1, 2)]] void ReportError(const char* format, ...);
[[noreturn, gnu::format(printf, 1, 2)]] void ReportFatal(const char* format, ...);

// The program name that starts every message ("lumdraw" until set) and whether
// level 0 warnings are suppressed (-q, or the scene's quiet statement). Set at
// start-up by the settings, which own both.
void SetMessageProgram(const std::string& name);
void SetMessageQuiet(bool quiet);

// The name with control characters written as backslash and three octal digits, so
// that a file name taken from a line marker cannot send escape codes to the
// terminal.
std::string PrintableName(const std::string& name);

// Called before a message is printed, so that a line drawn in place on the
// terminal (the progress line) can make room; null for none.
extern void (*gBeforeMessage)();

// Set while the threads of the parallel renderer exist: a message that ends the
// program then flushes the streams and ends the process at once, without the
// exit handlers that would tear down what the other threads still read.
extern std::atomic<bool> gTracingThreads;

// The scene input position. The scanner sets these while the scene input is
// open; InputStream is null outside that period, so messages carry no position.
extern FILE* InputStream;
extern std::string InputFileName;
extern int InputLine;
