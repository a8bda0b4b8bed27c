// druvutil rebuild: a fresh index for an indexed file from its data, in
// place, through the library's druv_rebuild_indexed (druv/verify.h): what
// could not be kept is listed, then a summary line; a progress bar while it
// works.  Exit code 0 when every record was kept, 6 when something was lost.
#include <cinttypes>
#include <cstdio>

#include "command.h"
#include "commands.h"
#include "druv/verify.h"
#include "index_view.h"

namespace druvutil {
namespace {

// Rebuilds one indexed file in place and reports the outcome. run_rebuild parses the arguments,
// works out the index name and hands both paths to druv_rebuild_indexed with two callbacks. The
// library gives the Listener back to print_loss and show_progress as an untyped pointer, so the
// Listener, the two strings it points to and the bar have to stay alive for the whole call; all
// are locals of run_rebuild or belong to its options. Losses and the summary go to standard
// output, the bar to standard error.
constexpr char kUsage[] = "druvutil rebuild FILE [--index NAME] [--quiet] [--progress]";
constexpr char kDescription[] =
    "Rebuilds the index of the indexed file FILE from its records, in place: for\n"
    "a file a writer left marked (an OPEN answers 9/041), or whose index verify\n"
    "finds damaged.  The data is walked to the physical end of the data file, so\n"
    "records written after the last header write are found; every readable\n"
    "record gets its entries again.  A record that cannot be read, is too short\n"
    "for a key or repeats the value of a key without duplicates is not kept (its\n"
    "slot is freed) and listed with its offset, and so is data that cannot be\n"
    "read.  Every node but the header, the key information and the keys' roots\n"
    "goes to the free node list; the free data lists are rebuilt.  The file must\n"
    "not be open anywhere else.  Exit code 0 when every record was kept, 6 when\n"
    "something was lost, 1 when the rebuild could not be made (formats 0 and 9:\n"
    "4).\n";

std::vector<OptionSpec> all_options() {
  static constexpr OptionSpec kIndex[] = {
      {"index", "NAME", "the index file (default: FILE with the extension .idx)"}};
  return join_options({kIndex, common_options()});
}

// The pointers are borrowed from run_rebuild; nothing here owns what it points to.
struct Listener {
  const std::string* data;
  const std::string* index;
  bool quiet;
  Progress* bar;
  // Kept because the summary supplies the record count for the final bar but not the position
  // reached. It stays 0 if no progress call comes.
  std::uint64_t done = 0;
};

// A nonzero in_index means the offset lies in the index file, otherwise in the data file. Offset
// 4096 in a.dat prints as "a.dat at 0x1000: " and the reason. With --quiet the loss still shows in
// the exit code.
void print_loss(void* context, std::int32_t in_index, std::uint64_t offset, const char* what) {
  const Listener& l = *static_cast<const Listener*>(context);
  if (l.quiet) return;
  std::printf("%s at 0x%" PRIX64 ": %s\n", (in_index != 0 ? *l.index : *l.data).c_str(), offset,
              what);
}

void show_progress(void* context, std::uint64_t done, std::uint64_t total, std::uint64_t records) {
  Listener& l = *static_cast<Listener*>(context);
  if (l.bar == nullptr) return;
  l.done = done;
  // The bar was built with total 0, so the total has to be set before update, which may draw at
  // once.
  l.bar->set_total(total);
  l.bar->update(done, records);
}

}  // namespace

int run_rebuild(Args args) {
  const auto specs = all_options();
  std::string error;
  auto options = parse_options(args, specs, error);
  if (!options) return usage_error("rebuild", error);
  if (options->has("help")) return print_help(kUsage, kDescription, specs);
  if (options->positionals().size() != 1) return usage_error("rebuild", "give one FILE");
  const std::string& data = options->positionals()[0];
  const std::string index = index_file_of(data, options->value("index"));
  Progress bar("rebuild " + data, 0, progress_mode(*options));
  Listener listener{&data, &index, options->has("quiet"), &bar};
  druv_rebuild_summary summary{};
  const std::int32_t result = druv_rebuild_indexed(data.c_str(), index.c_str(), print_loss,
                                                   show_progress, &listener, &summary);
  // Ends the bar before any message or summary, so that their text does not land behind a
  // half-drawn line. The bar's destructor calls finish again, which then does nothing.
  bar.finish(listener.done, summary.kept);
  if (result == DRUV_VERIFY_NO_FILE) {
    report("rebuild", data + ": the data or index file cannot be opened for update (" + index + ")");
    return kExitSystem;
  }
  if (result == DRUV_VERIFY_NOT_READ) {
    // Here the summary carries the two status bytes that explain why the file was not read.
    return report_status("rebuild", data, Status{summary.status[0], summary.status[1]},
                         "REBUILD", "indexed file format");
  }
  if (!listener.quiet) {
    std::printf("%s: format %" PRIu32 ", %" PRIu64 " records kept, %" PRIu64 " not kept, %" PRIu64
                " nodes freed\n",
                data.c_str(), summary.format, summary.kept, summary.lost, summary.nodes_freed);
  }
  // Both failures have returned by now, so whatever is not clean counts as a loss, with or without
  // --quiet.
  return result == DRUV_VERIFY_CLEAN ? kExitOk : kExitDamaged;
}

}  // namespace druvutil
