// druvutil load: builds a data file from lines, fixed-length pieces or
// dump's numbered listing.
#include <algorithm>

#include "command.h"
#include "commands.h"
#include "input_records.h"
#include "records.h"

namespace druvutil {
namespace {

// Builds a file in one pass over records held in memory: the options are parsed, the input is read
// and cut, and lengths and record numbers are checked before the writer opens FILE. Bad input
// found by these checks therefore leaves an existing file untouched. After the open, records are
// written in input order until one fails, and the writer is closed in either case. The exit code
// tells usage, data and system errors apart.
constexpr OptionSpec kLoadOptions[] = {
    {"input", "PATH", "read the records from PATH instead of standard input"},
    {"input-format", "FORM", "lines (default), fixed (pieces of --record-length) or numbered"},
    {"truncate", "", "cut records longer than the record length instead of stopping"},
    {"extend", "", "add the records to an existing file (OPEN EXTEND)"},
};

constexpr char kUsage[] = "druvutil load FILE [--input PATH] [options]";
constexpr char kDescription[] =
    "Builds FILE through the file handler (OPEN OUTPUT, WRITE per record, CLOSE)\n"
    "from standard input or --input PATH.  The file is line sequential unless --org\n"
    "says otherwise; its record length is the longest input record unless\n"
    "--record-length gives one.  Records and relative files are fixed-length\n"
    "unless --variable or --compression is given; shorter records are filled with\n"
    "spaces.\n"
    "\n"
    "--input-format numbered reads dump's listing: for a relative file each record\n"
    "goes to the record number in front of it (gaps stay empty slots); for the\n"
    "other organisations the records are written in the order given and the\n"
    "numbers are ignored.\n";

std::vector<OptionSpec> all_options() {
  return join_options({kLoadOptions, attribute_options(), common_options()});
}

// Starting from 1 keeps an empty input, or one of empty lines only, from giving a record length of
// 0. The cap means a record above kMaxRecordLength does not stretch the length; check_lengths then
// refuses it unless --truncate is given.
std::uint32_t longest(const std::vector<InputRecord>& records) {
  std::size_t n = 1;
  for (const InputRecord& r : records) n = std::max(n, r.data.size());
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, kMaxRecordLength));
}

// A data error for the first record longer than `max_length`, unless
// truncating; the message names the record.
std::string check_lengths(const std::vector<InputRecord>& records, std::uint32_t max_length) {
  // Stops at the first record that is too long and counts from 1, whatever number a numbered line
  // carried. An empty string means that all fit.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].data.size() > max_length)
      return "input record " + std::to_string(i + 1) + " has " +
             std::to_string(records[i].data.size()) + " bytes, more than the record length " +
             std::to_string(max_length) + " (--truncate cuts it)";
  }
  return {};
}

}  // namespace

int run_load(Args args) {
  const auto specs = all_options();
  std::string error;
  auto options = parse_options(args, specs, error);
  if (!options) return usage_error("load", error);
  if (options->has("help")) return print_help(kUsage, kDescription, specs);
  if (options->positionals().size() != 1) return usage_error("load", "give one FILE");
  auto choice = read_attribute_choice(*options, "", error);
  if (!choice) return usage_error("load", error);
  InputForm form = InputForm::kLines;
  if (options->has("input-format")) {
    auto f = parse_input_form(options->value("input-format"));
    if (!f) return usage_error("load", "--input-format wants lines, fixed or numbered");
    form = *f;
  }

  auto input = read_all(options->value("input"), error);
  if (!input) {
    report("load", error);
    return kExitSystem;
  }
  // A missing --record-length is passed as 0, which split_input refuses for the fixed form; the
  // other forms do not use it.
  auto records = split_input(*input, form, choice->max_length.value_or(0), error);
  if (!records) {
    report("load", error);
    // The fixed form without a length is a mistake in the command line; any other failure to cut
    // the input is the fault of the data.
    return form == InputForm::kFixed && !choice->max_length ? kExitUsage : kExitData;
  }

  // These are the defaults, variable-length line sequential with the longest input record as the
  // length; apply_choice then puts the command line's choices over them.
  FileAttributes base;
  base.organization = Organization::kLine;
  base.variable = true;
  base.max_length = longest(*records);
  FileAttributes attributes = apply_choice(base, *choice);
  const std::string& path = options->positionals()[0];
  if (auto problem = check_attributes(attributes); !problem.empty())
    return usage_error("load", path + ": " + problem);
  if (!options->has("truncate")) {
    if (auto problem = check_lengths(*records, attributes.max_length); !problem.empty()) {
      report("load", problem);
      return kExitData;
    }
  }
  // Record numbers choose the slot only when the input supplies them and the file is relative; in
  // other cases the records go out one after another.
  const bool keyed =
      form == InputForm::kNumbered && attributes.organization == Organization::kRelative;
  if (keyed) {
    for (const InputRecord& r : *records) {
      // The number is narrowed to 32 bits when it is written, so 4294967296 would turn into 0
      // without this check. All records are tested before the file is opened.
      if (r.number == 0 || r.number > 0xFFFFFFFFu) {
        report("load", "relative record number " + std::to_string(r.number) +
                           " is outside 1 to 4294967295");
        return kExitData;
      }
    }
  }

  const char* organization = organization_name(attributes.organization);
  RecordWriter writer(path, attributes, keyed);
  const OpenMode mode = options->has("extend") ? OpenMode::kExtend : OpenMode::kOutput;
  if (Status s = writer.open(mode); !is_success(s))
    return report_status("load", path, s, writer.operation(), organization);
  Progress progress("load " + path, input->size(), progress_mode(*options));
  int exit_code = kExitOk;
  for (const InputRecord& r : *records) {
    // For line and fixed input the number is simply the position from 1.
    const Status s = writer.write(r.data, static_cast<std::uint32_t>(r.number));
    if (!is_success(s)) {
      report("load", "input record " + std::to_string(writer.records() + 1) + " not written");
      exit_code = report_status("load", path, s, writer.operation(), organization);
      // Leaves the loop but not the function, so that the progress display is finished and the
      // writer closed after a failed write too.
      break;
    }
    progress.update(r.end, writer.records());
  }
  progress.finish(input->size(), writer.records());
  // A failing close is reported only when nothing failed before it, so the first error decides the
  // exit code.
  if (Status s = writer.close(); !is_success(s) && exit_code == kExitOk)
    exit_code = report_status("load", path, s, writer.operation(), organization);
  return exit_code;
}

}  // namespace druvutil
