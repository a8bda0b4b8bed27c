// druvutil verify: the structural check of an indexed file through the
// library's druv_verify_indexed (druv/verify.h); one line per problem with
// its file and offset, a summary line, and exit code 6 when a problem was
// found.
#include <cinttypes>
#include <cstdio>

#include "command.h"
#include "commands.h"
#include "druv/verify.h"
#include "index_view.h"

namespace druvutil {
namespace {

// Printed by print_help above kDescription and kOptions when --help is given.
constexpr char kUsage[] = "druvutil verify FILE [--index NAME] [--quiet]";
constexpr char kDescription[] =
    "Checks the structure of the indexed file FILE, reading everything and\n"
    "trusting nothing: the header's fields, ends and record count, every key\n"
    "tree (owners, levels, used lengths, toggle bits, order, high keys), every\n"
    "leaf entry against the record it points to (a live record whose key bytes\n"
    "and duplicate counters match), every data slot and its type, pointer\n"
    "records and the records they lead to, the free lists and the free-space\n"
    "table (no slot or node both free and in use, none lost).  Each problem is\n"
    "printed with the file and the offset it concerns.  The index file is\n"
    "--index NAME, else FILE's name with the extension .idx (formats 8 and 9\n"
    "keep both in FILE).  The files are only read.  Exit code 0 when the file\n"
    "is sound, 6 when a problem was found.\n";

// run_verify asks for these by the same names, so renaming an entry means changing its
// options->has or options->value call as well.
constexpr OptionSpec kOptions[] = {
    {"index", "NAME", "the index file (default: FILE with the extension .idx)"},
    {"quiet", "", "print nothing; the exit code tells the result"},
    {"help", "", "show this help"},
};

// Reaches print_problem through the library's untyped context pointer. The strings are borrowed
// from run_verify and must outlive the druv_verify_indexed call.
struct Printer {
  const std::string* data;
  const std::string* index;
  bool quiet;
};

// Callback for druv_verify_indexed. A nonzero in_index means the offset lies in the index file,
// zero means the data file.
void print_problem(void* context, std::int32_t in_index, std::uint64_t offset,
                   const char* problem) {
  const Printer& p = *static_cast<const Printer*>(context);
  // Only the output is dropped here; the exit code comes from the library's result, not from what
  // was printed.
  if (p.quiet) return;
  const std::string& name = in_index != 0 ? *p.index : *p.data;
  // The offset is printed in upper-case hexadecimal without padding, so 4096 appears as 0x1000.
  std::printf("%s at 0x%" PRIX64 ": %s\n", name.c_str(), offset, problem);
}

}  // namespace

int run_verify(Args args) {
  std::string error;
  auto options = parse_options(args, kOptions, error);
  if (!options) return usage_error("verify", error);
  // Tested before the count of positionals, so --help works without a FILE.
  if (options->has("help")) return print_help(kUsage, kDescription, kOptions);
  if (options->positionals().size() != 1) return usage_error("verify", "give one FILE");
  const std::string& data = options->positionals()[0];
  const std::string index = index_file_of(data, options->value("index"));
  const Printer printer{&data, &index, options->has("quiet")};
  druv_verify_summary summary{};
  // The const_cast only fits the callback's void* parameter; print_problem turns the pointer back
  // into a const Printer and changes nothing.
  const std::int32_t result =
      druv_verify_indexed(data.c_str(), index.c_str(), print_problem,
                          const_cast<Printer*>(&printer), &summary);
  // This result has its own exit code, so a script can tell a file that was not opened from a
  // damaged one. The message names both files because either may be the cause.
  if (result == DRUV_VERIFY_NO_FILE) {
    if (!printer.quiet) report("verify", data + ": the data or index file cannot be opened (" + index + ")");
    return kExitSystem;
  }
  // With DRUV_VERIFY_NOT_READ no summary line is printed, yet the call still ends in kExitDamaged
  // below.
  if (!printer.quiet && result != DRUV_VERIFY_NOT_READ) {
    // The temporary string behind "3 problems" lives until the whole printf expression ends, so
    // its c_str() stays valid for the call.
    std::printf("%s: format %" PRIu32 ", %" PRIu32 " keys, %" PRIu64 " records, %" PRIu64
                " tree nodes, %" PRIu64 " free slots, %" PRIu64 " free nodes: %s\n",
                data.c_str(), summary.format, summary.keys, summary.records, summary.tree_nodes,
                summary.free_slots, summary.free_nodes,
                summary.problems == 0 ? "sound"
                                      : (std::to_string(summary.problems) + " problems").c_str());
  }
  return result == DRUV_VERIFY_CLEAN ? kExitOk : kExitDamaged;
}

}  // namespace druvutil
