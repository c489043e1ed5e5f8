// The client commands (status, peek, poke) against the running board, through
// the device calls: the board's private requests on \\.\BivraxDevice0. The
// same code serves the Linux simulator's command line (over its socket) and a
// Windows control tool (through the test driver).
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace boardsim::host {

// Runs options.command (Status, Peek or Poke); returns the exit status (0 or
// 1) with what to print in *out and, on failure, a message in *error.
int RunClientCommand(const Options& options, std::string* out, std::string* error);

// A Win32 error code in words, for messages.
std::string DescribeError(uint32_t code);

}  // namespace boardsim::host
