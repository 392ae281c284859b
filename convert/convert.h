// The converter from the old scene language: its reader (scanner and grammar)
// and the state that messages about the input use.
#pragma once

#include <cstdio>
#include <string>

// The line being read, from 1; line markers in the input set it.
extern int ConvLine;

// The file being read, for messages: the file named on the command line, empty
// for standard input ("stdin" in messages); line markers in the input change it.
extern std::string ConvFileName;

// Starts a conversion of `input`: the line count, file name, scanner and output
// state begin afresh. The output goes to standard output unless `output` is given.
void ConvBegin(FILE* input, const std::string& fileName, FILE* output = nullptr);

// Reads the whole input and writes its translation while reading. 0 when the
// input was converted to its end, 1 after an error in it (reported on standard
// error). Text already written stays written; definitions still open are lost.
int ConvertScene();

// Whether a syntax error is followed by the line, the token and what was
// expected: -1 when standard error is a terminal (the default), 0 never, 1 always.
extern int ConvShowPlace;

// "lumport: FILE, line N: MESSAGE \n" on standard error.
void ConvError(const std::string& message);
