/*
 * Turns the two bytes of an operation code into the text the trace log prints and a flag that
 * tells whether the operation has a key or record number worth logging. The family byte chooses
 * one of two constant tables and the code byte is then searched for in it. A pair that matches
 * nothing yields a shared fallback, so callers get a printable name for every input. The returned
 * views refer to string literals and stay valid for the life of the program.
 */
#include "operation_names.h"

#include "druv/filecontrol.h"

namespace druvtrace {
namespace {

// Pairs the code byte with the complete answer, so a match can be returned as it stands.
struct Entry {
  std::uint8_t code;
  OperationName name;
};

// The flag decides whether operation_ended in the trace module calls key_of. Where it is false, as
// for COMMIT or the OPEN entries, the log line shows "-" in place of a key. A new operation on a
// single record needs true here.
constexpr Entry kStandard[] = {
    {DRUV_OP_OPEN_INPUT, {"OPEN-INPUT", false}},
    {DRUV_OP_OPEN_OUTPUT, {"OPEN-OUTPUT", false}},
    {DRUV_OP_OPEN_IO, {"OPEN-I-O", false}},
    {DRUV_OP_OPEN_EXTEND, {"OPEN-EXTEND", false}},
    {DRUV_OP_OPEN_INPUT_NO_REWIND, {"OPEN-INPUT-NO-REWIND", false}},
    {DRUV_OP_OPEN_OUTPUT_NO_REWIND, {"OPEN-OUTPUT-NO-REWIND", false}},
    {DRUV_OP_OPEN_INPUT_REVERSED, {"OPEN-INPUT-REVERSED", false}},
    {DRUV_OP_UNLOCK, {"UNLOCK", false}},
    {DRUV_OP_RELEASE_CURRENT_LOCK, {"RELEASE-LOCK", false}},
    {DRUV_OP_CLOSE, {"CLOSE", false}},
    {DRUV_OP_CLOSE_WITH_LOCK, {"CLOSE-WITH-LOCK", false}},
    {DRUV_OP_CLOSE_NO_REWIND, {"CLOSE-NO-REWIND", false}},
    {DRUV_OP_CLOSE_REEL, {"CLOSE-REEL", false}},
    {DRUV_OP_READ_PREVIOUS_NO_LOCK, {"READ-PREVIOUS-NO-LOCK", true}},
    {DRUV_OP_READ_NEXT_NO_LOCK, {"READ-NEXT-NO-LOCK", true}},
    {DRUV_OP_READ_RANDOM_NO_LOCK, {"READ-NO-LOCK", true}},
    {DRUV_OP_READ_BY_ADDRESS, {"READ-BY-ADDRESS", true}},
    {DRUV_OP_READ_POSITIONAL_NEXT, {"READ-POSITION-NEXT", true}},
    {DRUV_OP_READ_POSITIONAL_PREVIOUS, {"READ-POSITION-PREVIOUS", true}},
    {DRUV_OP_READ_POSITIONAL_FIRST, {"READ-POSITION-FIRST", true}},
    {DRUV_OP_READ_POSITIONAL_LAST, {"READ-POSITION-LAST", true}},
    {DRUV_OP_READ_NEXT_LOCK, {"READ-NEXT-WITH-LOCK", true}},
    {DRUV_OP_READ_RANDOM_LOCK, {"READ-WITH-LOCK", true}},
    {DRUV_OP_COMMIT, {"COMMIT", false}},
    {DRUV_OP_ROLLBACK, {"ROLLBACK", false}},
    {DRUV_OP_READ_PREVIOUS_LOCK, {"READ-PREVIOUS-WITH-LOCK", true}},
    {DRUV_OP_WRITE_BEFORE_LINES, {"WRITE-BEFORE-LINES", true}},
    {DRUV_OP_WRITE_AFTER_LINES, {"WRITE-AFTER-LINES", true}},
    {DRUV_OP_START_CURRENT, {"START", true}},
    {DRUV_OP_START_EQUAL, {"START-EQUAL", true}},
    {DRUV_OP_START_GREATER, {"START-GREATER", true}},
    {DRUV_OP_START_NOT_LESS, {"START-NOT-LESS", true}},
    {DRUV_OP_WRITE_BEFORE_PAGE, {"WRITE-BEFORE-PAGE", true}},
    {DRUV_OP_WRITE_AFTER_PAGE, {"WRITE-AFTER-PAGE", true}},
    {DRUV_OP_GET_RECORD_ADDRESS, {"GET-RECORD-ADDRESS", false}},
    {DRUV_OP_WRITE_CARRIAGE_CONTROL, {"WRITE-CARRIAGE-CONTROL", true}},
    {DRUV_OP_WRITE, {"WRITE", true}},
    {DRUV_OP_REWRITE, {"REWRITE", true}},
    {DRUV_OP_READ_NEXT, {"READ-NEXT", true}},
    {DRUV_OP_READ_RANDOM, {"READ", true}},
    {DRUV_OP_DELETE, {"DELETE", true}},
    {DRUV_OP_DELETE_FILE, {"DELETE-FILE", false}},
    {DRUV_OP_READ_PREVIOUS, {"READ-PREVIOUS", true}},
    {DRUV_OP_START_LESS, {"START-LESS", true}},
    {DRUV_OP_START_NOT_GREATER, {"START-NOT-GREATER", true}},
};

// Every entry has the flag false, so no line of this family shows a key. RELEASE-LOCK is also a
// name in kStandard; the hexadecimal code beside it in the log tells the two apart.
constexpr Entry kSpecial[] = {
    {DRUV_SP_NEXT_POSITION, {"NEXT-POSITION", false}},
    {DRUV_SP_SET_POSITION, {"SET-POSITION", false}},
    {DRUV_SP_TRUNCATE, {"TRUNCATE", false}},
    {DRUV_SP_READ_HEADER, {"READ-HEADER", false}},
    {DRUV_SP_GET_USER_AREA, {"GET-USER-AREA", false}},
    {DRUV_SP_SET_USER_AREA, {"SET-USER-AREA", false}},
    {DRUV_SP_FILE_INFO, {"FILE-INFORMATION", false}},
    {DRUV_SP_OPEN_EXCLUSIVE, {"OPEN-EXCLUSIVE", false}},
    {DRUV_SP_FLUSH, {"FLUSH", false}},
    {DRUV_SP_RELEASE_CURRENT_LOCK, {"RELEASE-LOCK", false}},
    {DRUV_SP_NEXT_OFFSET, {"NEXT-OFFSET", false}},
    {DRUV_SP_SET_OFFSET, {"SET-OFFSET", false}},
};

// With the flag false, no key is read from the FileControl for an operation that is not
// recognised.
constexpr OperationName kUnknown{"UNKNOWN", false};

// N is deduced from the array, so both tables share this search and an added entry needs no count
// updated.
template <std::size_t N>
OperationName find(const Entry (&table)[N], std::uint8_t code) {
  // A linear search that returns the first match; the order of the entries matters only if a code
  // were listed twice.
  for (const Entry& e : table) {
    if (e.code == code) return e.name;
  }
  return kUnknown;
}

}  // namespace

// The family must be looked at first, since find compares the code byte alone.
OperationName operation_name(std::uint8_t family, std::uint8_t code) {
  switch (family) {
    case DRUV_OP_FAMILY_STANDARD:
      return find(kStandard, code);
    case DRUV_OP_FAMILY_SPECIAL:
      return find(kSpecial, code);
    default:
      return kUnknown;
  }
}

}  // namespace druvtrace
