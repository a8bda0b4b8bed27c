// What every druvutil command shares: the command table entry, the exit
// codes, and the reporting of failures with the file's name and the status.
//
// Exit codes (docs/druvutil.md):
//   0  success
//   1  a file request answered a failing status (the message names it)
//   2  usage: unknown command or option, missing or bad argument
//   3  input data that cannot be loaded (bad line, partial record, record
//      too long for the file)
//   4  the library does not support the organisation or operation (9/161)
//   5  an error outside the file handler: an input or output file of
//      druvutil itself, the temporary directory of the demo
//   6  verify found a problem in the file
//
// Threads: main thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "options.h"
#include "progress.h"
#include "status_text.h"

namespace druvutil {

enum ExitCode : int {
  kExitOk = 0,
  kExitStatus = 1,
  kExitUsage = 2,
  kExitData = 3,
  kExitUnsupported = 4,
  kExitSystem = 5,
  kExitDamaged = 6,
};

using Args = std::span<const std::string_view>;

struct Command {
  const char* name;
  const char* summary;
  int (*run)(Args args);
};

// The table of commands (druvutil.cpp).
std::span<const Command> commands();

// Messages on standard error, prefixed "druvutil CMD: ".
void report(std::string_view command, const std::string& message);

// The failure of a request on `file`: the status, its meaning and the
// operation; for 9/161 a line that says the library does not support the
// organisation.  Returns the exit code for the status.
int report_status(std::string_view command, const std::string& file, Status status,
                  std::string_view operation, std::string_view organization);

// A usage error: the message and the pointer to the command's help; 2.
int usage_error(std::string_view command, const std::string& message);

// Prints the command's help (usage, description, options) on standard
// output; 0.
int print_help(std::string_view usage, std::string_view description,
               std::span<const OptionSpec> options);

// --quiet and --progress as every long command takes them.
std::span<const OptionSpec> common_options();
ProgressMode progress_mode(const ParsedOptions& options);

}  // namespace druvutil
