// druvutil demo: sample files in a temporary directory and the main
// operations of the file handler on them, each with its status; then the
// run-time tunables.  A step whose status is not the expected one is marked,
// and the demo then ends with exit code 1.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "attributes.h"
#include "command.h"
#include "commands.h"
#include "druv/filecontrol.h"
#include "file_request.h"
#include "record_text.h"

namespace druvutil {
namespace {

namespace fs = std::filesystem;

// Runs five sample sections on files in one directory and prints the requests with their statuses,
// then shows the tunables. A section describes its file on a FileRequest before OPEN, writes it,
// closes it and reopens it for reading; when an OPEN fails it returns early and the next section
// still runs. The Demo object passes through all sections and carries the directory and the count
// of unexpected statuses. No section depends on a file of another, and run_demo turns the final
// count into the exit code.
constexpr OptionSpec kDemoOptions[] = {
    {"keep", "", "keep the sample files (their directory is shown)"},
    {"dir", "PATH", "make the sample files in PATH instead of a temporary directory"},
    {"help", "", "show this help"},
};

constexpr char kUsage[] = "druvutil demo [--keep] [--dir PATH]";
constexpr char kDescription[] =
    "Makes sample files in a temporary directory and shows the main operations of\n"
    "the file handler with their statuses: OPEN OUTPUT, WRITE, CLOSE, OPEN INPUT,\n"
    "READ NEXT to the end of the file (10), a REWRITE, the file information of\n"
    "00 06, a relative file written with a gap and read back, and compression on a\n"
    "variable-length file.  Then it lists the run-time tunables.  Every request goes\n"
    "through the routing layer's entry QVFH, as a program's would.  The exit code\n"
    "is 1 when a step answered another status than the one expected.\n";

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The bytes go through escape_record before they are put between quotes for display.
std::string quoted(std::span<const std::uint8_t> data) {
  std::string text(1, '"');
  text += escape_record(data);
  text += '"';
  return text;
}

// Holds what the sections share: the directory of the samples and the running count of statuses
// that differed from the expected ones. A request counts only if its status goes through step;
// note prints without counting.
class Demo {
 public:
  explicit Demo(fs::path dir) : dir_(std::move(dir)) {}

  std::string file(const char* name) const { return (dir_ / name).string(); }
  int unexpected() const { return unexpected_; }

  void title(const std::string& text) { std::printf("\n%s\n", text.c_str()); }
  void note(const std::string& text) { std::printf("  %s\n", text.c_str()); }

  // One request's line: what was done, the status and its meaning; a status
  // other than `expected` is marked and counted.
  Status step(const std::string& what, Status status, Status expected = kStatusOk) {
    std::printf("  %-46s %s", what.c_str(), status_with_meaning(status).c_str());
    // The comparison is for the exact status, not for success in general. A failing status can
    // therefore be the right answer, as "10" is at the end of a file, and a successful one can be
    // counted as unexpected.
    if (status != expected) {
      std::printf("   <- expected %s", status_code(expected).c_str());
      ++unexpected_;
    }
    std::printf("\n");
    // The status is handed back unchanged, so a caller can print the request and test its result
    // in one expression.
    return status;
  }

  // OPEN; false (with a note for 9/161) when it failed.
  bool open(FileRequest& file, OpenMode mode, const char* organization) {
    const Status s = step(open_name(mode), file.open(mode));
    // The failure has already been printed and counted by step; the note only explains it.
    if (s == kStatusNotSupported)
      note(std::string("the library does not support ") + organization + " files yet");
    return is_success(s);
  }

  void write(FileRequest& file, std::string_view text) {
    // The record area must be filled before the request, because write takes no data of its own.
    file.put_record(bytes(text));
    step("WRITE " + quoted(bytes(text)), file.write());
  }

  // READ NEXT to the end of the file, each record shown; then the "10".
  void read_to_end(FileRequest& file, bool numbers) {
    while (true) {
      const Status s = file.read_next();
      // Every unsuccessful status ends the loop, so a read error cannot repeat forever. Only "10"
      // matches the expectation; another status is marked and counted here.
      if (!is_success(s)) {
        step("READ NEXT", s, kStatusEndOfFile);
        return;
      }
      std::string what = "READ NEXT -> " + quoted(file.record());
      // The number is read from the request after the READ, which is how the gap in the relative
      // file becomes visible.
      if (numbers) what += " (record " + std::to_string(file.relative_key()) + ")";
      step(what, s);
    }
  }

  void close(FileRequest& file) { step("CLOSE", file.close()); }

 private:
  fs::path dir_;
  int unexpected_ = 0;
};

// Puts the organisation, recording mode and lengths into the request. Callers do this before OPEN,
// which works from those fields.
void set_up(FileRequest& file, std::uint8_t organization, std::uint8_t recording,
            std::uint32_t max_length, std::uint32_t min_length) {
  file.set_organization(organization);
  file.set_recording_mode(recording);
  file.set_record_lengths(max_length, min_length);
}

void line_sequential(Demo& demo) {
  demo.title("1. Line sequential file lines.txt (record length 40)");
  FileRequest file(demo.file("lines.txt"));
  set_up(file, DRUV_ORG_LINE_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 40, 1);
  if (!demo.open(file, OpenMode::kOutput, "line sequential")) return;
  for (const char* text : {"apples", "pears", "plums and cherries"}) demo.write(file, text);
  demo.close(file);
  // The same request object is reopened, so the attributes from set_up need not be given again.
  if (!demo.open(file, OpenMode::kInput, "line sequential")) return;
  demo.read_to_end(file, false);
  demo.close(file);
}

void fixed_rewrite(Demo& demo) {
  demo.title("2. Record sequential file fixed.dat (fixed length 12), with a REWRITE");
  FileRequest file(demo.file("fixed.dat"));
  set_up(file, DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_FIXED, 12, 12);
  if (!demo.open(file, OpenMode::kOutput, "record sequential")) return;
  // The texts are padded by hand to 12 bytes, the fixed length of the file: "first" has 5 letters
  // and 7 spaces.
  for (const char* text : {"first       ", "second      ", "third       "}) demo.write(file, text);
  demo.close(file);
  if (!demo.open(file, OpenMode::kInputOutput, "record sequential")) return;
  demo.step("READ NEXT -> " + quoted(file.record()), file.read_next());
  const Status s = file.read_next();
  demo.step("READ NEXT -> " + quoted(file.record()), s);
  // A sequential REWRITE replaces the record read last, so it is tried only when the second READ
  // succeeded. The new text is also exactly 12 bytes long.
  if (is_success(s)) {
    file.put_record(bytes("SECOND (new)"));
    demo.step("REWRITE " + quoted(bytes("SECOND (new)")), file.rewrite());
  }
  demo.close(file);
  if (!demo.open(file, OpenMode::kInput, "record sequential")) return;
  demo.read_to_end(file, false);
  demo.close(file);
}

void variable_info(Demo& demo) {
  demo.title("3. Variable-length record sequential file variable.dat (1 to 60 bytes)");
  FileRequest file(demo.file("variable.dat"));
  set_up(file, DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 60, 1);
  if (!demo.open(file, OpenMode::kOutput, "record sequential")) return;
  for (const char* text : {"a", "a longer record", "the longest record of the three"})
    demo.write(file, text);
  demo.close(file);
  FileRequest info(demo.file("variable.dat"));
  // The file information goes through a fresh request that carries no lengths or recording mode
  // from set_up. What the note prints is therefore the handler's answer and not an echo of the
  // values used to write the file.
  info.set_organization(DRUV_ORG_FROM_HEADER);
  if (!is_success(demo.step("00 06 FILE INFORMATION", info.file_info()))) return;
  demo.note(std::string("organisation ") + std::to_string(info.organization()) + " (" +
            organization_name(info.organization()) + "), recording mode " +
            std::to_string(info.recording_mode()) + ", record length " +
            std::to_string(info.min_record_length()) + " to " +
            std::to_string(info.max_record_length()) + ", compression " +
            std::to_string(info.compression()) + ", size " + std::to_string(info.record_address()) +
            " bytes");
  if (!demo.open(file, OpenMode::kInput, "record sequential")) return;
  demo.read_to_end(file, false);
  demo.close(file);
}

void relative_gap(Demo& demo) {
  demo.title("4. Relative file relative.dat (record length 16): records 1, 2 and 5");
  FileRequest file(demo.file("relative.dat"));
  set_up(file, DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED, 16, 16);
  // Dynamic access lets this one request write by record number, read in order and read a record
  // at random.
  file.set_access(Access::kDynamic);
  if (!demo.open(file, OpenMode::kOutput, "relative")) return;
  const std::pair<std::uint32_t, const char*> records[] = {
      {1, "record one"}, {2, "record two"}, {5, "record five"}};
  for (const auto& [key, text] : records) {
    file.put_record(bytes(text));
    // The key selects the slot and has to be set before each WRITE. Going from 2 to 5 is what
    // leaves slots 3 and 4 without a record.
    file.set_relative_key(key);
    demo.step("WRITE record " + std::to_string(key) + " " + quoted(bytes(text)), file.write());
  }
  demo.close(file);
  demo.note("slots 3 and 4 were written empty; reading in order skips them");
  if (!demo.open(file, OpenMode::kInput, "relative")) return;
  demo.read_to_end(file, true);
  // Record 3 was not written, so "23" (record not found) is the expected answer, and a successful
  // READ would be marked.
  demo.step("READ record 3 (random)", file.read_random(3), Status{'2', '3'});
  demo.close(file);
}

// The outcome of write_sample. The size is meaningful only when the status is a success.
struct Written {
  Status status;
  std::uint64_t size = 0;
};

// Writes one sample file and asks for its size. The OPEN, the WRITEs and the CLOSE are shown as a
// single line, so that 100 records do not fill the screen; its status is that of the first request
// that failed.
Written write_sample(Demo& demo, const std::string& path, std::uint8_t compression,
                     const std::vector<std::vector<std::uint8_t>>& records) {
  FileRequest file(path);
  set_up(file, DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 200, 1);
  file.set_compression(compression);
  Written w{file.open(OpenMode::kOutput)};
  // The loop does not run at all when OPEN failed and stops after the first failing WRITE, leaving
  // that status in w.
  for (std::size_t i = 0; is_success(w.status) && i < records.size(); ++i) {
    file.put_record(records[i]);
    w.status = file.write();
  }
  // The file is closed even after a failed WRITE, but the CLOSE status is taken over only if
  // everything before it succeeded. Otherwise it would hide the real cause.
  if (file.is_open()) {
    const Status closed = file.close();
    if (is_success(w.status)) w.status = closed;
  }
  const std::string name = fs::path(path).filename().string();
  demo.step("OPEN OUTPUT, " + std::to_string(records.size()) + " x WRITE, CLOSE " + name, w.status);
  if (!is_success(w.status)) return w;
  FileRequest info(path);
  info.set_organization(DRUV_ORG_FROM_HEADER);
  w.status = demo.step("00 06 FILE INFORMATION " + name, info.file_info());
  w.size = info.record_address();
  if (is_success(w.status))
    demo.note("compression " + std::to_string(info.compression()) + ", size " +
              std::to_string(w.size) + " bytes");
  return w;
}

void compression(Demo& demo) {
  demo.title("5. Compression: the same 100 records in plain.dat and packed.dat (compression 1)");
  std::vector<std::vector<std::uint8_t>> records;
  // The records are 118 to 120 bytes long: 9 + 4 + 60 + 4 + 40, plus one to three digits of i * 7
  // (0 to 693). That stays below the maximum of 200, and the runs of spaces and zeros make up 100
  // bytes of each record.
  for (int i = 0; i < 100; ++i) {
    std::string text = "customer ";
    text += std::to_string(1000 + i);
    text.append(60, ' ');
    text += "paid";
    text.append(40, '0');
    text += std::to_string(i * 7);
    records.push_back(bytes(text));
  }
  const Written plain = write_sample(demo, demo.file("plain.dat"), 0, records);
  const Written packed = write_sample(demo, demo.file("packed.dat"), 1, records);
  // Without both files there is nothing to compare; the failing step has been printed by
  // write_sample already.
  if (!is_success(plain.status) || !is_success(packed.status)) return;
  // The test avoids a division by zero. The percentage is cut to a whole number: 3100 bytes
  // against 12000 gives 25.
  if (plain.size > 0)
    demo.note("packed.dat is " + std::to_string(packed.size * 100 / plain.size) + "% of plain.dat");
  FileRequest file(demo.file("packed.dat"));
  set_up(file, DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 200, 1);
  file.set_compression(1);
  if (!demo.open(file, OpenMode::kInput, "record sequential")) return;
  std::size_t same = 0;
  Status s = kStatusOk;
  // The bound allows one READ more than there are records. The 101st should meet the end of the
  // file; if it succeeds instead, s stays a success and the step below marks it. The bound also
  // keeps the loop finite.
  for (std::size_t i = 0; i <= records.size(); ++i) {
    s = file.read_next();
    if (!is_success(s)) break;
    // The index test comes first because the extra READ has no record to compare with. equal is
    // given both ends of both ranges, so records of different length do not match.
    if (i < records.size() && std::equal(file.record().begin(), file.record().end(),
                                         records[i].begin(), records[i].end()))
      ++same;
  }
  demo.step("READ NEXT to the end (" + std::to_string(same) + " records as written)", s,
            kStatusEndOfFile);
  if (same != records.size()) demo.note("some records did not read back as written");
  demo.close(file);
}

// Returns the directory for the samples, or nullopt with a message in error. A directory given
// with --dir is created along with missing parents and may exist already; a temporary one has to
// be new, because run_demo removes it at the end.
std::optional<fs::path> make_directory(const ParsedOptions& options, std::string& error) {
  std::error_code ec;
  if (options.has("dir")) {
    const fs::path dir = options.value("dir");
    fs::create_directories(dir, ec);
    if (ec) {
      error = dir.string() + ": cannot create the directory (" + ec.message() + ")";
      return std::nullopt;
    }
    return dir;
  }
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary directory (" + ec.message() + ")";
    return std::nullopt;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "druvutil-demo-%08x", static_cast<unsigned>(random()));
    const fs::path dir = base / name;
    // create_directory returns false without an error when the directory exists already, and then
    // another random name is tried. A real error, such as a missing permission, would come back
    // for each name and ends the loop.
    if (fs::create_directory(dir, ec)) return dir;
    if (ec) break;
  }
  // After 100 taken names ec is clear, so the message then has no reason in parentheses.
  error = base.string() + ": cannot create a directory for the samples" +
          (ec ? " (" + ec.message() + ")" : std::string());
  return std::nullopt;
}

}  // namespace

int run_demo(Args args) {
  std::string error;
  auto options = parse_options(args, kDemoOptions, error);
  if (!options) return usage_error("demo", error);
  if (options->has("help")) return print_help(kUsage, kDescription, kDemoOptions);
  if (!options->positionals().empty()) return usage_error("demo", "takes no arguments");
  auto dir = make_directory(*options, error);
  if (!dir) {
    report("demo", error);
    return kExitSystem;
  }

  std::printf("druv demonstration: sample files in %s\n", dir->string().c_str());
  std::printf("(each line: the request, then its file status and what it means)\n");
  Demo demo(*dir);
  line_sequential(demo);
  fixed_rewrite(demo);
  variable_info(demo);
  relative_gap(demo);
  compression(demo);

  std::printf("\n6. Configuration\n\n");
  show_tunables();

  // Only a directory the demo made itself is removed. One named with --dir may hold other files of
  // the user, so it is kept even without --keep.
  if (options->has("keep") || options->has("dir")) {
    std::printf("\nThe sample files are kept in %s\n", dir->string().c_str());
  } else {
    std::error_code ec;
    // A failed removal is ignored and does not change the exit code, which reflects the steps
    // alone.
    fs::remove_all(*dir, ec);
  }
  if (demo.unexpected() > 0) {
    std::printf("\n%d step(s) answered another status than expected\n", demo.unexpected());
    return kExitStatus;
  }
  return kExitOk;
}

}  // namespace druvutil
