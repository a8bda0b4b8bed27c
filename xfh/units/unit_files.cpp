/*
 * Takes a multiple unit file from one unit to the next. The first unit's name is asked for on the
 * open's progress data alone; once a physical file is open, its header is written for output or
 * checked otherwise. Moving on marks the current unit, asks for the next, swaps the physical file
 * under the same FileContext and goes through the same header step. UnitState carries the unit
 * number, the kind of header and whether more units follow between these calls.
 */
#include "xfh/units/unit_files.h"

#include <array>
#include <cstring>
#include <string>

#include "druv/filecontrol.h"
#include "platform/clock.h"
#include "xfh/file_header.h"
#include "xfh/locking.h"
#include "xfh/physical_files.h"
#include "xfh/physical_open.h"
#include "xfh/units/operator_console.h"
#include "xfh/units/unit_header.h"

namespace druv::xfh::units {
namespace {

constexpr std::size_t kMoreUnitsByte = 44;  // ordinary header
constexpr std::size_t kUnitNumberByte = 45;

std::span<std::byte> as_bytes(std::span<std::uint8_t> s) {
  return {reinterpret_cast<std::byte*>(s.data()), s.size()};
}
std::span<const std::byte> as_bytes(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// Both kinds of slash separate directories, so a name written either way is cut correctly.
std::string_view base_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string without_trailing_spaces(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// Asks for `unit` of the file named `name` and puts the unit's name into
// `out` (260 bytes), its length into `length`.
FileStatus ask(std::uint8_t open_mode, std::uint32_t unit, std::string_view name, char* out,
               std::uint16_t& length) {
  std::string reply;
  switch (operator_console().ask(unit_question(open_mode, unit, name), reply)) {
    case OperatorAnswer::kReply:
      break;
    case OperatorAnswer::kNoTerminal:
    case OperatorAnswer::kEnd:
      return status::kInvalidInState;
  }
  reply = without_trailing_spaces(reply);
  std::string joined(name);
  // A blank reply keeps the file's present name. Any other reply is taken as a directory:
  // "/mnt/u2" for "/mnt/u1/PAY.DAT" gives "/mnt/u2/PAY.DAT".
  if (reply.find_first_not_of(' ') != std::string::npos) {
    joined = reply;
    if (joined.back() != '/' && joined.back() != '\\') joined.push_back('/');
    joined.append(base_name(name));
  }
  // At least one byte of the buffer stays free; with 260 bytes the longest name is 259. No zero
  // byte is written here, so the callers' zero-filled buffers provide it.
  if (joined.size() >= kNameBufferSize) return status::kBadName;
  std::memcpy(out, joined.data(), joined.size());
  length = static_cast<std::uint16_t>(joined.size());
  return status::kOk;
}

// Fills from the right with leading zeros: 7 in width 2 becomes "07". Digits beyond the width are
// lost, which is why the year is reduced to two digits first.
void put_digits(std::uint8_t* out, std::size_t width, int value) {
  for (std::size_t i = width; i-- > 0;) {
    out[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}

FileStatus write_header(FileContext& file, std::uint32_t unit) {
  UnitHeader h;
  h.base_name = base_name(file.file_name());
  const platform::LocalTimestamp now = platform::local_timestamp();
  put_digits(h.date, 2, now.date.year % 100);
  put_digits(h.date + 2, 2, now.date.month);
  put_digits(h.date + 4, 2, now.date.day);
  put_digits(h.time, 2, now.time.hour);
  put_digits(h.time + 2, 2, now.time.minute);
  put_digits(h.time + 4, 2, now.time.second);
  put_digits(h.time + 6, 2, now.time.hundredths);
  h.unit = unit;
  h.max_record_length = file.max_record_length;
  const UnitHeaderBytes bytes = encode_unit_header(h);
  const FileStatus s = FileStatus::from_result(
      physical_files().write_file(file.data_handle, 0, as_bytes(std::span<const std::uint8_t>(bytes))));
  // End of file as the result of a write means the bytes did not fit, so it is reported as a full
  // disk.
  if (s != status::kOk) return s == status::kEndOfFile ? status::kDiskFull : s;
  file.data_start = kUnitHeaderSize;
  file.end_of_file = kUnitHeaderSize;
  return status::kOk;
}

FileStatus check_header(FileContext& file, UnitState& state, std::uint32_t expected) {
  std::uint64_t size = 0;
  FileStatus s = FileStatus::from_result(physical_files().seek_end(file.data_handle, size));
  if (s != status::kOk) return s;
  std::array<std::uint8_t, kUnitHeaderSize> bytes{};
  // A file may be shorter than a unit header and still begin with a valid ordinary header, so only
  // the bytes that exist are read.
  const std::size_t have = size < bytes.size() ? static_cast<std::size_t>(size) : bytes.size();
  s = FileStatus::from_result(
      physical_files().read_file(file.data_handle, 0, as_bytes(std::span(bytes).first(have))));
  if (s != status::kOk) return s;
  // The unit header is tried first, then the ordinary one. Either must carry the expected number,
  // so a unit supplied out of turn is refused, and a file with neither header is refused too.
  if (const std::optional<UnitFacts> facts = decode_unit_header(std::span(bytes).first(have))) {
    if (facts->unit != expected) return status::kAttributeConflict;
    state.unit_header = true;
    state.more_follow = facts->more_follow;
    file.data_start = kUnitHeaderSize;
  } else if (have >= kHeaderSize &&
             header_recognised(std::span<const std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize))) {
    // The ordinary header keeps the unit number in a single byte, so no unit above 255 can match
    // here.
    if (bytes[kUnitNumberByte] != expected) return status::kAttributeConflict;
    state.unit_header = false;
    state.more_follow = bytes[kMoreUnitsByte] != 0;
    file.data_start = kHeaderSize;
  } else {
    return status::kAttributeConflict;
  }
  file.end_of_file = size;
  return status::kOk;
}

bool output(const OpenContext& open) { return open.open_mode == DRUV_OPEN_OUTPUT; }

// The current unit's header gets its state byte: "A" from a writer, "I"
// from a reader.  A reader that opened the unit read-only cannot mark it;
// it moves on all the same.
FileStatus mark_unit(const FileContext& file, const OpenContext& open, const UnitState& state) {
  // The state byte belongs to the unit header alone; in a file with an ordinary header the write
  // would overwrite other content.
  if (!state.unit_header) return status::kOk;
  const std::uint8_t mark = output(open) ? 'A' : 'I';
  const FileStatus s = FileStatus::from_result(physical_files().write_file(
      file.data_handle, kUnitStateOffset, as_bytes(std::span<const std::uint8_t>(&mark, 1))));
  if (!output(open)) return status::kOk;
  return s == status::kEndOfFile ? status::kDiskFull : s;
}

}  // namespace

FileStatus ask_for_first_unit(Call& call) {
  OpenProgress& p = call.progress;
  std::array<char, kNameBufferSize> name{};
  std::uint16_t length = 0;
  const FileStatus s = ask(p.open_mode, 1, p.file_name(), name.data(), length);
  if (s != status::kOk) return s;
  // Copied only after success, so a question that fails leaves the name and its length as they
  // were.
  std::memcpy(p.name, name.data(), length);
  p.name_length = length;
  return s;
}

FileStatus set_up_unit(Call& call, UnitState& state, std::uint32_t expected) {
  FileContext& file = *call.file;
  if (file.is_device || file.is_pipe) return status::kAttributeConflict;
  state.unit = expected;
  // While an OPEN is still under way there may be no OpenContext yet; the mode then comes from the
  // progress data.
  const std::uint8_t mode = call.open != nullptr ? call.open->open_mode : call.progress.open_mode;
  if (mode == DRUV_OPEN_OUTPUT) {
    state.unit_header = true;
    state.more_follow = false;
    return write_header(file, expected);
  }
  return check_header(file, state, expected);
}

// The order matters. The mark needs the handle of the current unit, so it comes before the close,
// and the question comes before it too, so that a missing answer leaves the current unit open.
// From the close on, a failure no longer leads back to the old unit.
FileStatus move_to_next_unit(Call& call, UnitState& state) {
  FileContext& file = *call.file;
  OpenContext& open = *call.open;
  FileStatus s = mark_unit(file, open, state);
  if (s != status::kOk) return s;
  std::array<char, kNameBufferSize> name{};
  std::uint16_t length = 0;
  s = ask(open.open_mode, state.unit + 1, file.file_name(), name.data(), length);
  if (s != status::kOk) return s;
  s = close_physical_files(file);
  // Cleared before the close result is tested, so the file counts as absent even after a failed
  // close, until the next unit has been opened.
  file.physical_present = false;
  if (s != status::kOk) return s;
  std::memcpy(file.name, name.data(), length);
  file.name_length = length;
  // No OPEN is running here, so the progress fields are filled again from the existing open,
  // giving the next unit the same sharing, mode and kind.
  call.progress.sharing = open.sharing;
  call.progress.open_mode = open.open_mode;
  call.progress.kind = file.open_kind;
  StripeHandle handle = kNoStripeHandle;
  s = output(open) ? create_physical_file(call, file.file_name(), handle)
                   : open_physical_file(call, file.file_name(), handle);
  if (s != status::kOk) return s;
  file.data_handle = handle;
  // The unit has one physical file, so both handles are the same.
  file.index_handle = handle;
  file.physical_present = true;
  // Comes after the new handle is in the FileContext, since the call is all that the locking
  // module is given.
  s = locking().after_physical_open(call);
  if (s != status::kOk) return s;
  // state.unit changes only inside set_up_unit, so a failure before this line keeps the old
  // number. Coming from unit 1, the question above named unit 2 and the header must now say 2 as
  // well.
  return set_up_unit(call, state, state.unit + 1);
}

}  // namespace druv::xfh::units
