// druvutil copy: the records of one file written into another, of the same
// or another organisation, recording mode, record length or compression.
#include <algorithm>
#include <filesystem>

#include "command.h"
#include "commands.h"
#include "records.h"

namespace druvutil {
namespace {

// Copies by passing records from a RecordReader to a RecordWriter until the reader answers end of
// file. Before that, run_copy checks the options, plans the source and derives the target's
// attributes from the source's, which can take an extra pass over the source in longest_record.
// The target is opened only once those checks have passed and the source is open. Inside the loop
// the first failure sets the exit code, and both files are still closed afterwards.
constexpr OptionSpec kCopyOptions[] = {
    {"truncate", "", "cut records longer than the new record length instead of stopping"},
    {"renumber", "", "relative to relative: number the records 1, 2, 3, ... (closes gaps)"},
};

constexpr char kUsage[] = "druvutil copy SRC DST [options]";
constexpr char kDescription[] =
    "Reads every record of SRC (as dump does) and writes it into DST, which is\n"
    "created or replaced.  DST takes the attributes of SRC unless the options\n"
    "change them: --org, --record-length, --min-length, --variable, --fixed,\n"
    "--compression, --format.  A source without a header is read as a line\n"
    "sequential file unless the --source-... options describe it.  When DST needs a\n"
    "record length that SRC does not have (a line sequential source), the longest\n"
    "record of SRC is used.  Records shorter than a fixed length are filled with\n"
    "spaces; longer ones stop the copy unless --truncate is given.  A relative\n"
    "file copied into a relative file keeps its record numbers unless --renumber\n"
    "is given.\n";

std::vector<OptionSpec> all_options() {
  return join_options(
      {kCopyOptions, attribute_options(), source_attribute_options(), common_options()});
}

// The longest record of the source: a first pass over it.
std::optional<std::uint32_t> longest_record(const std::string& path, const FileAttributes& a,
                                            Status& status, std::string& operation) {
  RecordReader reader(path, a);
  // Starting at 1 keeps the result usable as a record length when the source is empty or holds
  // only empty records. Records of 3, 18 and 7 bytes give 18.
  std::size_t longest = 1;
  Status s = reader.open();
  while (is_success(s)) {
    s = reader.next();
    if (is_success(s)) longest = std::max(longest, reader.data().size());
  }
  // Status and operation are saved before close, so the caller reports the request that ended the
  // pass and not the CLOSE.
  status = s;
  operation = reader.operation();
  (void)reader.close();
  // End of file is the one good ending; another status means the length covers only part of the
  // source.
  if (s != kStatusEndOfFile) return std::nullopt;
  return static_cast<std::uint32_t>(longest);
}

}  // namespace

int run_copy(Args args) {
  const auto specs = all_options();
  std::string error;
  auto options = parse_options(args, specs, error);
  if (!options) return usage_error("copy", error);
  if (options->has("help")) return print_help(kUsage, kDescription, specs);
  if (options->positionals().size() != 2) return usage_error("copy", "give SRC and DST");
  auto source_choice = read_attribute_choice(*options, "source-", error);
  if (!source_choice) return usage_error("copy", error);
  auto target_choice = read_attribute_choice(*options, "", error);
  if (!target_choice) return usage_error("copy", error);

  const std::string& source = options->positionals()[0];
  const std::string& target = options->positionals()[1];
  std::error_code ec;
  // A target that does not exist yet makes equivalent return false through ec instead of throwing,
  // and the copy goes on. The test must come before the writer is opened, since DST is replaced.
  if (std::filesystem::equivalent(source, target, ec))
    return usage_error("copy", "SRC and DST are the same file (" + target + ")");
  const SourcePlan plan = plan_source(source, *source_choice);
  if (auto problem = check_attributes(plan.attributes); !problem.empty())
    return usage_error("copy", source + ": " + problem);
  const char* source_organization = organization_name(plan.attributes.organization);

  FileAttributes base = plan.attributes;
  // The line ending setting of the source describes how to read it and is not inherited by the
  // target.
  base.lf_only = false;
  // Only a line sequential source going to another organisation without a chosen --record-length
  // needs measuring. The measured maximum goes into base, so apply_choice below still works on it
  // like an inherited one.
  if (!target_choice->max_length && base.organization == Organization::kLine &&
      target_choice->organization.value_or(Organization::kLine) != Organization::kLine) {
    Status s;
    std::string operation;
    auto n = longest_record(source, plan.attributes, s, operation);
    if (!n) return report_status("copy", source, s, operation, source_organization);
    base.max_length = *n;
    // A minimum inherited from the source could lie above the measured maximum, so it is dropped.
    base.min_length = 0;
  }
  const FileAttributes attributes = apply_choice(base, *target_choice);
  if (auto problem = check_attributes(attributes); !problem.empty())
    return usage_error("copy", target + ": " + problem);
  const char* target_organization = organization_name(attributes.organization);
  // Record numbers are kept only when both sides are relative. With keyed false, a source holding
  // records 1, 2 and 5 is not tied to those numbers in the target.
  const bool keyed = attributes.organization == Organization::kRelative &&
                     plan.attributes.organization == Organization::kRelative &&
                     !options->has("renumber");

  RecordReader reader(source, plan.attributes);
  // The source is opened first, so a source that cannot be read ends the command before the target
  // is opened.
  if (Status s = reader.open(); !is_success(s))
    return report_status("copy", source, s, reader.operation(), source_organization);
  RecordWriter writer(target, attributes, keyed);
  if (Status s = writer.open(); !is_success(s))
    return report_status("copy", target, s, writer.operation(), target_organization);

  Progress progress("copy " + source, plan.size, progress_mode(*options));
  int exit_code = kExitOk;
  while (true) {
    Status s = reader.next();
    if (s == kStatusEndOfFile) break;
    if (!is_success(s)) {
      exit_code = report_status("copy", source, s, reader.operation(), source_organization);
      break;
    }
    // The length is checked before the write, so without --truncate the copy stops ahead of the
    // first record that is too long. With a record length of 80, a record of 80 bytes passes and
    // one of 81 ends the copy with exit code 3.
    if (reader.data().size() > attributes.max_length && !options->has("truncate")) {
      report("copy",
             source + ": record " + std::to_string(reader.number()) + " has " +
                 std::to_string(reader.data().size()) + " bytes, more than the record length " +
                 std::to_string(attributes.max_length) + " of " + target + " (--truncate cuts it)");
      exit_code = kExitData;
      break;
    }
    s = writer.write(reader.data(), static_cast<std::uint32_t>(reader.number()));
    if (!is_success(s)) {
      report("copy", source + ": record " + std::to_string(reader.number()) + " not copied");
      exit_code = report_status("copy", target, s, writer.operation(), target_organization);
      break;
    }
    // Progress moves only when the reader knows its place in the file; kNoAddress is not an offset
    // and would distort the bar.
    if (reader.offset() != FileRequest::kNoAddress)
      progress.update(reader.offset(), reader.records());
  }
  progress.finish(plan.size, reader.records());
  // A failing CLOSE is reported only if nothing failed before it, so the exit code stays that of
  // the first failure. The writer's CLOSE is checked as well, because a copy whose target does not
  // close properly is not a success.
  if (Status s = reader.close(); !is_success(s) && exit_code == kExitOk)
    exit_code = report_status("copy", source, s, reader.operation(), source_organization);
  if (Status s = writer.close(); !is_success(s) && exit_code == kExitOk)
    exit_code = report_status("copy", target, s, writer.operation(), target_organization);
  return exit_code;
}

}  // namespace druvutil
