// Runs a program with its standard error on a pseudo-terminal, for output that
// a program writes only to a terminal. Shared by the end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

// As RunProgram, but standard error is the terminal side of a pseudo-terminal
// (in raw mode, so that the bytes arrive as written, and `columns` wide); what
// the program wrote there comes back in `err`. Standard input is empty.
RunResult RunOnTerminal(const std::vector<std::string>& argv, const RunOptions& options = {},
                        int columns = 200);
