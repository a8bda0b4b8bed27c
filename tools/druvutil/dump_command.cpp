// druvutil dump: the records of a file, as a numbered listing, hex lines,
// bare lines or raw bytes.
#include <cstdio>

#include "command.h"
#include "commands.h"
#include "record_text.h"
#include "records.h"

namespace druvutil {
namespace {

// Runs the dump subcommand: run_dump turns the arguments into one output form, an optional record
// limit and a set of file attributes, then drives a RecordReader from open through repeated next
// calls to close, printing each record as it arrives. Argument and attribute problems end as usage
// errors before the reader is created. Handler statuses go through report_status, whose result
// becomes the exit code. The options table is joined with the attribute and common options, and
// that one joined list serves both parsing and help.
constexpr OptionSpec kDumpOptions[] = {
    {"text", "", "numbered listing with escaped bytes (the default)"},
    {"hex", "", "each record as hex lines"},
    {"lines", "", "the records only, one per line (for load)"},
    {"raw", "", "the records' bytes only, back to back"},
    {"offsets", "", "number the listing by byte offset instead of record number"},
    {"count", "N", "stop after N records"},
};

constexpr char kUsage[] = "druvutil dump FILE [options]";
constexpr char kDescription[] =
    "Lists the records of FILE, read through the file handler with OPEN INPUT and\n"
    "READ NEXT to the end of the file (status 10).  A file with a header (variable\n"
    "record sequential, relative with a header) is read with the attributes of its\n"
    "header; a file without one is read as a line sequential file unless --org and\n"
    "--record-length describe it.\n"
    "\n"
    "The listing shows the record number (the relative record number for relative\n"
    "files) or, with --offsets, the byte offset, two spaces and the record, with\n"
    "backslashes as \\\\ and bytes outside 20-7E as \\xNN; load --numbered reads it\n"
    "back.\n";

enum class Form { kText, kHex, kLines, kRaw };

std::vector<OptionSpec> all_options() {
  return join_options({kDumpOptions, attribute_options(), common_options()});
}

// Counts the form options given. None leaves kText, one selects its form, and two or more, such as
// --hex with --raw, set the error and return nothing.
std::optional<Form> chosen_form(const ParsedOptions& options, std::string& error) {
  int chosen = 0;
  Form form = Form::kText;
  const std::pair<const char*, Form> forms[] = {
      {"text", Form::kText}, {"hex", Form::kHex}, {"lines", Form::kLines}, {"raw", Form::kRaw}};
  for (const auto& [name, f] : forms) {
    if (options.has(name)) {
      ++chosen;
      form = f;
    }
  }
  if (chosen > 1) {
    error = "choose one of --text, --hex, --lines and --raw";
    return std::nullopt;
  }
  return form;
}

// Only the text form obeys `offsets`; the hex form prints both number and offset. The lines and
// raw forms use fwrite with the record's length, so a zero byte inside a record does not end the
// output early.
void print_record(Form form, bool offsets, const RecordReader& reader) {
  const auto data = reader.data();
  const std::uint64_t where = offsets ? reader.offset() : reader.number();
  switch (form) {
    case Form::kText:
      std::printf("%s\n", numbered_line(where, data).c_str());
      break;
    case Form::kHex:
      std::printf("record %llu  (%zu bytes at offset %llu)\n%s",
                  static_cast<unsigned long long>(reader.number()), data.size(),
                  static_cast<unsigned long long>(reader.offset()), hex_lines(data).c_str());
      break;
    case Form::kLines:
      std::fwrite(data.data(), 1, data.size(), stdout);
      std::fputc('\n', stdout);
      break;
    case Form::kRaw:
      std::fwrite(data.data(), 1, data.size(), stdout);
      break;
  }
}

}  // namespace

int run_dump(Args args) {
  const auto specs = all_options();
  std::string error;
  auto options = parse_options(args, specs, error);
  if (!options) return usage_error("dump", error);
  if (options->has("help")) return print_help(kUsage, kDescription, specs);
  if (options->positionals().size() != 1) return usage_error("dump", "give one FILE");
  auto choice = read_attribute_choice(*options, "", error);
  auto form = chosen_form(*options, error);
  // An empty limit means no limit, which differs from a limit of 0: with --count 0 the file is
  // still opened and closed, but the loop body does not run.
  std::optional<std::uint32_t> limit;
  if (options->has("count")) {
    limit = options->number("count", 0, 0xFFFFFFFFu, error);
    if (!limit) return usage_error("dump", error);
  }
  if (!choice || !form) return usage_error("dump", error);

  const std::string& path = options->positionals()[0];
  const SourcePlan plan = plan_source(path, *choice);
  if (auto problem = check_attributes(plan.attributes); !problem.empty())
    return usage_error("dump", path + ": " + problem);

  RecordReader reader(path, plan.attributes);
  const char* organization = organization_name(plan.attributes.organization);
  if (Status s = reader.open(); !is_success(s))
    return report_status("dump", path, s, reader.operation(), organization);

  Progress progress("dump " + path, plan.size, progress_mode(*options));
  int exit_code = kExitOk;
  // The limit is tested before the read, so reaching it costs no further request to the handler.
  while (!limit || reader.records() < *limit) {
    const Status s = reader.next();
    if (s == kStatusEndOfFile) break;
    if (!is_success(s)) {
      exit_code = report_status("dump", path, s, reader.operation(), organization);
      // Status 9/18 is the one failure that continues. The exit code set from it stays, because
      // later successful reads do not reset it.
      if (s != Status{'9', 18}) break;
      // The record came back cut to the maximum length: show it and go on.
    }
    print_record(*form, options->has("offsets"), reader);
    // A missing address is all ones, which would look like a position about 4 GB into the file, so
    // progress gets 0 instead.
    progress.update(reader.offset() == FileRequest::kNoAddress ? 0 : reader.offset(),
                    reader.records());
  }
  progress.finish(plan.size, reader.records());
  // A close failure is reported only when nothing failed before it, so the exit code of an earlier
  // problem stands.
  if (Status s = reader.close(); !is_success(s) && exit_code == kExitOk)
    exit_code = report_status("dump", path, s, reader.operation(), organization);
  // Standard output is buffered, so a full disk or closed pipe may show up only at this flush. Its
  // exit code replaces the one gathered while reading.
  if (std::fflush(stdout) != 0) {
    report("dump", "cannot write the standard output");
    return kExitSystem;
  }
  return exit_code;
}

}  // namespace druvutil
