// The client commands (status, peek, poke) against the running board, through
// the device calls: the board's private requests on \\.\BivraxDevice0. The
// same code serves the Linux simulator's command line (over its socket) and a
// Windows control tool (through the test driver).
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace boardsim::host {

// Why the device did not open, in more words than its error code has where
// the platform can tell (which file is wrong, and what to do); empty for the
// code's own words.
using WhyOpenFailed = std::string (*)(uint32_t code);

// Runs options.command (Status, Peek or Poke); returns the exit status (0 or
// 1) with what to print in *out and, on failure, a message in *error.
int RunClientCommand(const Options& options, std::string* out, std::string* error,
                     WhyOpenFailed why_open_failed = nullptr);

// A Win32 error code in words, for messages.
std::string DescribeError(uint32_t code);

}  // namespace boardsim::host
