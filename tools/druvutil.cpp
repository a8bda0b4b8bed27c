// druvutil: the command-line tool of the druv file handler.  It reaches the
// library only through its public C headers and exported entry points, as
// any program would.  Each command is one entry of the table below and one
// module under tools/druvutil/:
//
//   druvutil info FILE       what the handler reports about a file (00 06)
//                            and its header's fields
//   druvutil dump FILE       the records, as a listing, hex, lines or bytes
//   druvutil load FILE       a file built from lines or fixed-length records
//   druvutil copy SRC DST    records copied into another kind of file
//   druvutil demo            the main operations on sample files, then the
//                            run-time tunables
//   druvutil help [COMMAND]  the commands, or one command's help
//
// Exit codes are listed in tools/druvutil/command.h and docs/druvutil.md.
//
// Threads: one thread; the handler takes one request at a time.
#include <cstdio>
#include <string_view>
#include <vector>

#include "druvutil/commands.h"

namespace druvutil {
namespace {

int run_help(Args args);

constexpr Command kCommands[] = {
    {"info", "organisation, record lengths, compression, size and header of a file", run_info},
    {"dump", "list the records of a file (text, hex, lines or raw bytes)", run_dump},
    {"load", "build a file from lines or fixed-length records", run_load},
    {"copy", "copy the records of a file into a file of another kind", run_copy},
    {"verify", "check the structure of an indexed file: header, trees, records, free lists",
     run_verify},
    {"rebuild", "rebuild the index of an indexed file from its records", run_rebuild},
    {"demo", "show the main operations on sample files, then the run-time tunables", run_demo},
    {"help", "list the commands, or show one command's help (help COMMAND)", run_help},
};

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

void list_commands() {
  std::printf("usage: druvutil COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& c : kCommands) std::printf("  %-6s %s\n", c.name, c.summary);
  std::printf(
      "\nEach command takes --help.  Exit codes: 0 success, 1 a file request failed,\n"
      "2 usage error, 3 input data that cannot be loaded, 4 not supported by the\n"
      "library (9/161), 5 an error outside the file handler.\n");
}

int run_help(Args args) {
  if (args.empty()) {
    list_commands();
    return kExitOk;
  }
  const Command* c = find_command(args[0]);
  if (c == nullptr || c->run == run_help) {
    if (c != nullptr) {
      list_commands();
      return kExitOk;
    }
    return usage_error("help", "unknown command \"" + std::string(args[0]) + "\"");
  }
  const std::string_view help[] = {"--help"};
  return c->run(Args(help, 1));
}

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace druvutil

int main(int argc, char** argv) {
  using namespace druvutil;
  if (argc < 2) {
    list_commands();
    return kExitUsage;
  }
  std::string_view name = argv[1];
  if (name == "--help" || name == "-h") name = "help";
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  const Command* c = find_command(name);
  if (c == nullptr) {
    std::fprintf(stderr, "druvutil: unknown command \"%s\" (druvutil --help lists them)\n",
                 argv[1]);
    return kExitUsage;
  }
  return c->run(args);
}
