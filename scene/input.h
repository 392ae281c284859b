// Reading the scene: the input (through the macro preprocessor or directly), the
// symbol table, and the parser run over it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Opens the scene named by the settings (standard input when none) through the
// preprocessor unless it is switched off (-u), builds the symbol table, parses the
// whole scene and closes the input again. A preprocessor that fails (a missing
// file or include) ends the run with a fatal error once the scene has been read.
void ReadScene();

// The preprocessor's argument vector: "cpp", the options that keep scene text
// intact, the words of the -P text split as a shell would split them (without
// command substitution), then the scene file as one argument when there is one.
// A text that cannot be split, or that holds a word other than the preprocessing
// options -D, -U, -I, -include, -imacros, -iquote, -isystem, -idirafter (value
// attached or as the next word), -undef and -nostdinc, is fatal: "Cannot use the
// preprocessor arguments \"%s\"."
std::vector<std::string> PreprocessorArguments(const std::optional<std::string>& cppArgs,
                                               const std::optional<std::string>& inputFile);

// Parses the scene from InputStream to its end; returns 0 (every error ends the run).
int ParseScene();

// The report of syntax errors: "prog: Error: file: line N: " and the message (with
// a newline added when it has none) on standard error, then exit status 1.
[[noreturn]] void ParseError(const char* message);
