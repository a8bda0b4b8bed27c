// druvutil info: what the file handler reports about a file (00 06) and,
// for a file with a header, the header's fields.
#include <cstdio>
#include <fstream>

#include "command.h"
#include "commands.h"
#include "druv/filecontrol.h"
#include "header_view.h"
#include "index_view.h"
#include "record_text.h"
#include "records.h"

namespace druvutil {
namespace {

// Describes one FILE by trying three sources in turn and stopping at the first that fits: the
// direct reading of an indexed file, the file handler's information request, and, when that
// request answers kStatusNotSupported, the file's size combined with the attributes given on the
// command line. The header route goes back to the file twice, once for its raw leading bytes and
// once through a RecordReader for the user area. Mistakes in the options end the command before
// FILE is looked at.
constexpr char kUsage[] = "druvutil info FILE [options]";
constexpr char kDescription[] =
    "Shows the organisation, file format, record lengths, recording mode,\n"
    "compression and size of FILE as the file handler's file information request\n"
    "(00 06) returns them, and for a file with a header the header's fields: its\n"
    "dates, counters and the 16-byte user area (read with 00 04).  A file without a\n"
    "header (line sequential, fixed-length record sequential or relative) is\n"
    "answered 9/161 by 00 06; info then shows its size, and with --org and\n"
    "--record-length the number of records or slots it holds.  An indexed file\n"
    "is read directly: format, node size, keys with their components and flags,\n"
    "record count, ends and free lists (the index file from --index, else FILE's\n"
    "name with the extension .idx).\n";

std::vector<OptionSpec> all_options() {
  return join_options({attribute_options(), common_options()});
}

// Pads the name to 18 columns so the values line up; a longer name is not cut but pushes its value
// to the right.
void field(const char* name, const std::string& value) {
  std::printf("%-18s %s\n", name, value.c_str());
}

// Codes below 128 give a CBLDC name and the others a USRDC name, with the number filled to three
// digits: 1 becomes "1 (routine CBLDC001)" and 128 becomes "128 (routine USRDC128)".
std::string compression_text(std::uint8_t n) {
  if (n == 0) return "0 (none)";
  char name[16];
  std::snprintf(name, sizeof name, n < 128 ? "CBLDC%03u" : "USRDC%03u", n);
  return std::to_string(n) + " (routine " + name + ")";
}

std::string format_text(std::uint8_t format) {
  switch (format) {
    case 0:
      return "0 (default)";
    case 11:
      return "11 (mainframe print)";
    case 14:
      return "14 (work file)";
    default:
      return std::to_string(format);
  }
}

// A file that cannot be opened and one shorter than kHeaderSize both give nullopt, because a short
// read also puts the stream in a failed state.
std::optional<std::vector<std::uint8_t>> read_header(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> header(kHeaderSize);
  if (!in.read(reinterpret_cast<char*>(header.data()), kHeaderSize)) return std::nullopt;
  return header;
}

// The user area through 00 04 on an open file; the status when it fails.
Status user_area(const std::string& path, const FileAttributes& a,
                 std::vector<std::uint8_t>& area) {
  RecordReader reader(path, a);
  Status s = reader.open();
  // A failed open returns at once and leaves `area` as the caller passed it.
  if (!is_success(s)) return s;
  s = reader.request().special(DRUV_SP_GET_USER_AREA);
  if (is_success(s)) {
    const auto whole = reader.request().area();
    area.assign(whole.begin(), whole.begin() + kUserAreaSize);
  }
  (void)reader.close();
  // `s` still holds the answer to the special request. The status of close is dropped, so a
  // failing close does not discard an area already read.
  return s;
}

void show_header_file(const std::string& path, const FileInformation& info) {
  const FileAttributes& a = info.attributes;
  field("file", path);
  field("organisation", std::to_string(static_cast<int>(a.organization)) + " (" +
                            organization_name(a.organization) + ")");
  field("file format", format_text(a.file_format));
  field("recording mode", a.variable ? "1 (variable)" : "0 (fixed)");
  field("record length",
        a.variable ? std::to_string(a.min_length) + " to " + std::to_string(a.max_length) + " bytes"
                   : std::to_string(a.max_length) + " bytes");
  field("compression", compression_text(a.compression));
  field("size", std::to_string(info.size) + " bytes");
  auto header = read_header(path);
  // The handler's fields are already printed here, so a header that cannot be read or recognised
  // only leaves out the part below.
  if (!header || !is_file_header(*header)) return;
  std::printf("header (128 bytes at offset 0):\n%s", describe_header(*header).c_str());
  std::vector<std::uint8_t> area;
  const Status s = user_area(path, a, area);
  if (is_success(s)) {
    std::printf("  %-18s %s\n%s", "user area (00 04)", escape_record(area).c_str(),
                hex_lines(area).c_str());
  } else {
    // When the handler refuses the request, the same area is taken from the header bytes read
    // above, and the line says so along with the status. The span points into `header` and copies
    // nothing.
    const std::span<const std::uint8_t> bytes(header->data() + kUserAreaOffset, kUserAreaSize);
    std::printf("  %-18s %s (from the file; 00 04 answered %s)\n%s", "user area",
                escape_record(bytes).c_str(), status_with_meaning(s).c_str(),
                hex_lines(bytes).c_str());
  }
}

void show_plain_file(const std::string& path, const SourcePlan& plan, const AttributeChoice& c) {
  field("file", path);
  field("header", "none (00 06 answered " + status_with_meaning(plan.info_status) + ")");
  field("size", std::to_string(plan.size) + " bytes");
  // Without an organisation, or with line sequential, there is no fixed record size to divide the
  // file size by, so no count is shown.
  if (!c.organization || *c.organization == Organization::kLine) {
    field("organisation", "line sequential, or fixed-length record sequential or relative");
    return;
  }
  const FileAttributes& a = plan.attributes;
  field("organisation", std::string(organization_name(a.organization)) + " (as given)");
  // The length is the divisor below, so zero has to leave here.
  if (a.max_length == 0) return;
  std::uint64_t slot = a.max_length;
  // A relative slot is longer than its record by one byte with lf_only and by two without. Records
  // of 80 bytes without lf_only make slots of 82, so a file of 830 bytes holds 10 slots and 10
  // bytes over.
  if (a.organization == Organization::kRelative) slot += a.lf_only ? 1 : 2;
  const char* unit = a.organization == Organization::kRelative ? "slots" : "records";
  std::string count =
      std::to_string(plan.size / slot) + " " + unit + " of " + std::to_string(slot) + " bytes";
  if (plan.size % slot != 0) count += ", and " + std::to_string(plan.size % slot) + " bytes over";
  field("holds", count);
}

}  // namespace

int run_info(Args args) {
  const auto specs = all_options();
  std::string error;
  auto options = parse_options(args, specs, error);
  if (!options) return usage_error("info", error);
  if (options->has("help")) return print_help(kUsage, kDescription, specs);
  if (options->positionals().size() != 1) return usage_error("info", "give one FILE");
  auto choice = read_attribute_choice(*options, "", error);
  if (!choice) return usage_error("info", error);

  const std::string& path = options->positionals()[0];
  // nullopt means FILE is not indexed and the next source is tried; otherwise the text is complete
  // and the handler is not asked. fputs prints it as it stands, so a percent sign in it is not
  // read as a format.
  if (const auto indexed = describe_indexed_file(path, options->value("index"))) {
    std::fputs(indexed->c_str(), stdout);
    return kExitOk;
  }
  const FileInformation info = file_information(path);
  if (info.status == kStatusOk) {
    show_header_file(path, info);
    return kExitOk;
  }
  // Just this one status leads on to the plain description; any other failure is reported and sets
  // the exit code.
  if (info.status != kStatusNotSupported)
    return report_status("info", path, info.status, "FILE INFORMATION (00 06)", "file");
  show_plain_file(path, plan_source(path, *choice), *choice);
  return kExitOk;
}

}  // namespace druvutil
