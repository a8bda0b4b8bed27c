// Reporting, help texts and the options every long command shares.
#include "command.h"

#include <cstdio>

namespace druvutil {
namespace {

// Prints druvutil's messages to standard error and help to standard output, and gives back exit
// codes that a command can return directly. usage_error and report_status print through report, so
// their messages carry the same prefix. The functions keep no state between calls.
constexpr OptionSpec kCommonOptions[] = {
    {"quiet", "", "no progress bar"},
    {"progress", "", "draw the progress bar even when standard error is not a terminal"},
    {"help", "", "show this help"},
};

}  // namespace

void report(std::string_view command, const std::string& message) {
  // A string_view need not end in a null byte, so its length goes along as the precision, which
  // printf takes as an int.
  std::fprintf(stderr, "druvutil %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               message.c_str());
}

int report_status(std::string_view command, const std::string& file, Status status,
                  std::string_view operation, std::string_view organization) {
  report(command, file + ": " + status_message(status, operation));
  if (status == kStatusNotSupported) {
    const std::string org(organization);
    // The operation's text picks the wording: "OPEN INPUT" blames the organisation, while another
    // request blames only that request.
    report(command,
           operation.starts_with("OPEN")
               ? "the library does not support " + org + " files yet (status 9/161)"
               : "the library does not support this request on " + org + " files (status 9/161)");
    return kExitUnsupported;
  }
  return kExitStatus;
}

int usage_error(std::string_view command, const std::string& message) {
  report(command, message);
  std::fprintf(stderr, "(druvutil %.*s --help shows the usage)\n", static_cast<int>(command.size()),
               command.data());
  return kExitUsage;
}

int print_help(std::string_view usage, std::string_view description,
               std::span<const OptionSpec> options) {
  std::printf("usage: %.*s\n\n%.*s", static_cast<int>(usage.size()), usage.data(),
              static_cast<int>(description.size()), description.data());
  if (!options.empty()) std::printf("\noptions:\n%s", options_help(options).c_str());
  return kExitOk;
}

std::span<const OptionSpec> common_options() { return kCommonOptions; }

ProgressMode progress_mode(const ParsedOptions& options) {
  // quiet is tested first, so it wins when both options are given.
  if (options.has("quiet")) return ProgressMode::kOff;
  if (options.has("progress")) return ProgressMode::kForced;
  return ProgressMode::kAuto;
}

}  // namespace druvutil
