// The file status tables and the per-thread file-error record.
#include "errors/errors_file_status.h"

#include "config/tunables.h"
#include "platform/os_error.h"
#include "rtbase/runtime_errors.h"
#include "errors/errors_context.h"
#include "rtbase/fatal.h"

namespace druv::rtcore {

namespace {

// Turns a pending file error into the two status bytes at the start of a file control record. The
// thread's record supplies the pending index and the recorded system error, and the flag byte of
// the file control record selects the newer or older column of the table. A status beginning with
// "9" can then pass through a second table that yields two digits. Because the record is
// thread-local, the error must be recorded on the same thread that later sets the status.
constexpr std::size_t kStatusFlagsOffset = 0x21;
constexpr std::uint8_t kNewerFormFlag = 0x80;
constexpr std::uint32_t kPermanentErrorIndex = 11;
constexpr std::uint32_t kEndOfFileIndex = 5;
constexpr std::uint32_t kNoNextRecordIndex = 22;

constexpr TwoByteStatus digits(const char (&text)[3]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1])};
}
constexpr TwoByteStatus nine(std::uint8_t error) { return {'9', error}; }

struct StatusPair {
  TwoByteStatus newer;
  TwoByteStatus older;
};

constexpr StatusPair kPendingTable[32] = {
    {digits("00"), digits("00")}, {digits("02"), digits("02")}, {digits("04"), digits("00")},
    {digits("05"), digits("00")}, {digits("07"), digits("00")}, {digits("10"), digits("10")},
    {digits("14"), nine(196)},    {digits("21"), digits("21")}, {digits("22"), digits("22")},
    {digits("23"), digits("23")}, {digits("24"), digits("24")}, {digits("30"), nine(33)},
    {nine(18), nine(18)},         {digits("34"), nine(194)},    {digits("35"), nine(13)},
    {digits("37"), nine(37)},     {digits("38"), nine(210)},    {digits("39"), nine(139)},
    {digits("41"), nine(141)},    {digits("42"), nine(142)},    {digits("43"), nine(143)},
    {digits("44"), nine(139)},    {digits("46"), nine(146)},    {digits("47"), nine(147)},
    {digits("48"), nine(148)},    {digits("49"), nine(149)},    {nine(65), nine(65)},
    {nine(68), nine(68)},         {nine(0), nine(0)},           {nine(43), nine(43)},
    {nine(126), nine(126)},       {nine(9), nine(9)},
};

// Each entry packs two decimal digits into one byte, one per hex digit, so 0x94 stands for "94".
// The first loop gives every byte the default "30" before the specific errors overwrite it.
constexpr std::array<std::uint8_t, 256> make_two_digit_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = 0x30;
  for (int e : {13, 35, 37, 139, 182, 183, 188}) table[e] = 0x94;
  for (int e : {65, 68}) table[e] = 0x99;
  table[71] = 0x98;
  for (int e : {138, 210}) table[e] = 0x93;
  table[141] = 0x92;
  table[142] = 0x91;
  for (int e : {143, 147, 148, 149}) table[e] = 0x90;
  table[146] = 0x96;
  table[194] = 0x34;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTwoDigitTable = make_two_digit_table();

thread_local FileErrorRecord file_error_record;

}  // namespace

FileErrorRecord& thread_file_error() { return file_error_record; }

TwoByteStatus pending_error_status(std::uint32_t index, bool newer_form, TwoByteStatus current,
                                   std::uint8_t os_error_byte) {
  // This must come before the table lookup, because the index is used there without a further
  // check.
  if (index >= std::size(kPendingTable)) index = kPermanentErrorIndex;
  bool at_end = current == digits("10");
  // A file already at end that meets end of file again gets index 22 in the newer form, so "10"
  // becomes "46". The next line does the reverse for the older form, where 22 goes back to 5 and
  // the status stays "10". The two cannot undo each other, since they need opposite values of
  // newer_form.
  if (newer_form && index == kEndOfFileIndex && at_end) index = kNoNextRecordIndex;
  if (!newer_form && index == kNoNextRecordIndex && at_end) index = kEndOfFileIndex;
  // The table's own entry for this index is a placeholder holding 0; the real second byte is known
  // only at run time.
  if (index == kPendingOsError) return nine(os_error_byte);
  return newer_form ? kPendingTable[index].newer : kPendingTable[index].older;
}

TwoByteStatus two_digit_status(std::uint8_t error) {
  // For error 146 the entry is 0x96, whose halves 9 and 6 become the characters "96".
  std::uint8_t entry = kTwoDigitTable[error];
  return {static_cast<std::uint8_t>('0' + (entry >> 4)),
          static_cast<std::uint8_t>('0' + (entry & 0xF))};
}

TwoByteStatus identify_status(TwoByteStatus status, bool two_digits) {
  if (status[0] != '9' || !two_digits) return status;
  return two_digit_status(status[1]);
}

bool two_digit_statuses_wanted() {
  // The switch is tested first, so the program is consulted only when it is off. With no current
  // program the answer is false.
  if (config::switch_level('Q', 0)) return true;
  std::optional<ProgramFacts> program = current_program_facts();
  return program && program->two_digit_statuses;
}

std::uint8_t os_error_byte(const FileErrorRecord& record, int errno_value) {
  // Only the low byte is kept, so a recorded 258 gives 2.
  if (record.last_os_error != 0) return static_cast<std::uint8_t>(record.last_os_error);
  return static_cast<std::uint8_t>(runtime_error_for_errno(errno_value));
}

void set_status_from_pending_error(std::uint8_t* file_control) {
  const FileErrorRecord& record = thread_file_error();
  bool newer = (file_control[kStatusFlagsOffset] & kNewerFormFlag) != 0;
  TwoByteStatus current = {file_control[0], file_control[1]};
  TwoByteStatus status = pending_error_status(record.pending_index, newer, current,
                                              os_error_byte(record, platform::last_errno()));
  status = identify_status(status, two_digit_statuses_wanted());
  file_control[0] = status[0];
  file_control[1] = status[1];
}

void set_last_os_error(std::uint32_t error) {
  // The thread's record is written first, so it holds the error even when storing it for the
  // program fails.
  thread_file_error().last_os_error = error;
  if (!store_program_os_error(error)) DRUV_INTERNAL_ERROR();
}

}  // namespace druv::rtcore
