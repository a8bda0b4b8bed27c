/*
 * Serves one GnuCOBOL request by turning it into a FileControl request and turning the answer
 * back. A block that passes the checks is matched to its `CobolFile`, whose FileControl record is
 * refreshed from the block; the operation code is then rewritten from the statement's options,
 * routed, and the results are copied to the block. The record carries state from one request to
 * the next, while the block may be a new one each time. The order is fixed: translation overwrites
 * a field that the copy fills, and the file may be freed only after the results are out.
 */
#include "entry/gnucobol_request.h"

#include <cstring>
#include <optional>

#include "druv/filecontrol.h"
#include "entry/gnucobol_block.h"
#include "entry/gnucobol_files.h"
#include "entry/routing.h"
#include "errors/errors_file_status.h"
#include "xfh/file_control.h"
#include "xfh/seq/text_line_ends.h"

namespace druv::entry::gnucobol {
namespace {

using xfh::FileControlView;
using xfh::FileStatus;

constexpr FileStatus kPermanentError{'3', '0'};
constexpr std::uint8_t kWriteBeforePage = 0xE5;
constexpr std::uint8_t kWriteAfterPage = 0xE6;
constexpr std::uint8_t kCloseReelRemoval = 0x85;
constexpr std::uint8_t kStartFirst = 0x34;
constexpr std::uint8_t kStartLast = 0x35;
constexpr std::uint8_t kLockFlags19Taken =
    kOptional | kNotOptional | kMultipleReel | kLineAdvancing;
constexpr std::uint32_t kLongestRecord = 0xFFFF;

// Opens are the codes from 0 up to DRUV_OP_OPEN_OUTPUT_NO_REWIND, plus the reversed input open.
// `translate` leaves these codes unchanged, so copy_out gets the same answer as the caller did
// before routing.
bool is_open_operation(const std::uint8_t* op) {
  if (op[0] != DRUV_OP_FAMILY_STANDARD) return false;
  return op[1] <= DRUV_OP_OPEN_OUTPUT_NO_REWIND || op[1] == DRUV_OP_OPEN_INPUT_REVERSED;
}

bool is_write_or_rewrite(std::uint8_t second) {
  return second == DRUV_OP_WRITE || second == DRUV_OP_REWRITE;
}

bool sequential(std::uint8_t organization) {
  return organization == DRUV_ORG_LINE_SEQUENTIAL || organization == DRUV_ORG_RECORD_SEQUENTIAL;
}

// The status of a block that cannot be served, or none.
std::optional<FileStatus> block_fault(const GnuCobolBlock& b, const std::uint8_t* op) {
  // Length and version come first, because they show that the other offsets mean what is expected.
  // The record area is required because files are looked up by it.
  if (!b.well_formed() || b.pointer(off::kRecordArea) == nullptr) return kPermanentError;
  const bool open = is_open_operation(op);
  if (open && b.pointer(off::kName) == nullptr) return xfh::status::kBadName;
  const std::uint32_t max = b.be32(off::kMaxRecordLength);
  // FileControl holds record lengths in 16 bits: 65535 passes, 65536 is refused here rather than
  // becoming 0 in copy_in.
  if (max > kLongestRecord) return xfh::status::kRecordLengthUnsupported;
  if (open && b.be32(off::kMinRecordLength) > max) return xfh::status::kAttributeConflict;
  if (op[0] == DRUV_OP_FAMILY_STANDARD && is_write_or_rewrite(op[1]) &&
      b.be32(off::kRecordLength) > max) {
    return xfh::status::kRecordLengthInvalid;
  }
  // FileControl's relative key has 32 bits. Without this test copy_in would clamp a key of
  // 4294967296 to 4294967295 and the request would address a different record.
  if (b.byte(off::kOrganization) == DRUV_ORG_RELATIVE && !open &&
      b.be64(off::kRelativeKey) > 0xFFFFFFFFu) {
    return op[1] == DRUV_OP_WRITE ? xfh::status::kBoundaryViolation : xfh::status::kNotFound;
  }
  return std::nullopt;
}

// Saturates instead of cutting: 0x100000005 gives 0xFFFFFFFF, not 5, so a large value cannot turn
// into a small valid one.
std::uint32_t clamp32(std::uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Copies the 4-byte pointer, not the data behind it, so the handler works directly on the caller's
// storage. It is repeated at each request because a new block may bring other addresses.
void copy_pointer(const GnuCobolBlock& b, std::size_t slot, const FileControlView& fcd,
                  std::size_t field) {
  const std::uint8_t* p = b.pointer(slot);
  std::memcpy(fcd.bytes() + field, &p, sizeof p);
}

// GnuCOBOL marks every indexed file with format 1, its own name for an
// indexed file, not a request for druv's format 1 (fixed slots ending in LF,
// which cannot hold the variable-length records COBOL allows): an indexed
// file takes the handler's default format (IDXFORMAT of the configuration,
// format 3 unless it says otherwise).
std::uint8_t file_format_of(const GnuCobolBlock& b) {
  const std::uint8_t format = b.byte(off::kFileFormat);
  return b.byte(off::kOrganization) == DRUV_ORG_INDEXED && format == 1 ? 0 : format;
}

// The block's open mode is deliberately absent here: the record's own mode, left by the previous
// request, stands, so a newly built block cannot make an open file look closed. The flags at 5E,
// with the mark of CLOSE WITH LOCK, are likewise left alone.
void copy_in(const GnuCobolBlock& b, const FileControlView& fcd, bool open) {
  const std::uint8_t organization = b.byte(off::kOrganization);
  fcd.set_status(xfh::status::kOk);
  fcd.set_byte(DRUV_FC_ORGANIZATION, organization);
  fcd.set_byte(DRUV_FC_ACCESS_MODE, b.byte(off::kAccessMode));
  fcd.set_byte(DRUV_FC_RECORDING_MODE, b.byte(off::kRecordingMode));
  fcd.set_byte(DRUV_FC_FILE_FORMAT, file_format_of(b));
  fcd.set_byte(DRUV_FC_COMPRESSION, b.byte(off::kCompression));
  fcd.set_byte(DRUV_FC_INDEX_CACHE_COUNT, b.byte(off::kIndexBuffers));
  fcd.set_byte(DRUV_FC_PERCENTAGE, b.byte(off::kPercentage));
  std::uint8_t status_flags = b.byte(off::kStatusForm) | DRUV_SF21_NEW_STATUS_FORM;
  if (open && organization == DRUV_ORG_LINE_SEQUENTIAL) status_flags |= DRUV_SF21_LF_ONLY;
  // After the open the LF-only bit comes from the record and not from the block, so the value
  // settled at the open lasts for the life of the file.
  if (!open) {
    status_flags = (status_flags & ~DRUV_SF21_LF_ONLY) |
                   (fcd.byte(DRUV_FC_STATUS_FLAGS_21) & DRUV_SF21_LF_ONLY);
  }
  fcd.set_byte(DRUV_FC_STATUS_FLAGS_21, status_flags);
  // The mask is 0xA3, so an options byte of 0x94 becomes 0x80: EXTERNAL and the lock detection bit
  // are dropped. Without OPTIONAL, the no-create bit is added.
  std::uint8_t lock_flags_19 = b.byte(off::kFileOptions) & kLockFlags19Taken;
  if ((lock_flags_19 & kOptional) == 0) lock_flags_19 |= DRUV_LF19_NO_CREATE;
  fcd.set_byte(DRUV_FC_LOCK_FLAGS_19, lock_flags_19);
  fcd.set_byte(DRUV_FC_CONFIG_FLAGS_5D, b.byte(off::kAddressOptions) & kAddressOptionsTaken);
  fcd.set_byte(DRUV_FC_LOCK_FLAGS_18, b.byte(off::kLockMode));
  fcd.set_be16(DRUV_FC_OPEN_RETRY, b.be16(off::kOpenRetry));
  fcd.set_be16(DRUV_FC_LOCK_RETRY, b.be16(off::kLockRetry));
  fcd.set_be16(DRUV_FC_NAME_LENGTH, b.be16(off::kNameLength));
  fcd.set_be16(DRUV_FC_INDEX_NAME_LENGTH, b.be16(off::kIndexNameLength));
  // One FileControl field serves two purposes: the key of reference for indexed files, the line
  // count for other organisations.
  fcd.set_be16(DRUV_FC_KEY_OF_REFERENCE, organization == DRUV_ORG_INDEXED
                                             ? b.be16(off::kKeyOfReference)
                                             : b.be16(off::kLineCount));
  fcd.set_be16(DRUV_FC_START_KEY_LENGTH, b.be16(off::kEffectiveKeyLength));
  fcd.set_be16(DRUV_FC_RECORD_LENGTH, static_cast<std::uint16_t>(b.be32(off::kRecordLength)));
  fcd.set_be16(DRUV_FC_MIN_RECORD_LENGTH,
               static_cast<std::uint16_t>(b.be32(off::kMinRecordLength)));
  // block_fault has already refused a maximum above 65535, so this cast loses nothing.
  fcd.set_be16(DRUV_FC_MAX_RECORD_LENGTH,
               static_cast<std::uint16_t>(b.be32(off::kMaxRecordLength)));
  // "No address" is all ones in 64 bits here and DRUV_NO_RECORD_ADDRESS in 32 bits there, so the
  // mark is mapped explicitly; copy_out maps it back.
  const std::uint64_t address = b.be64(off::kRecordAddress);
  fcd.set_be32(DRUV_FC_RECORD_ADDRESS,
               address == kNoRecordAddress ? DRUV_NO_RECORD_ADDRESS : clamp32(address));
  fcd.set_be32(DRUV_FC_MAX_RELATIVE_KEY, clamp32(b.be64(off::kMaxRelativeKey)));
  fcd.set_be32(DRUV_FC_RELATIVE_KEY, clamp32(b.be64(off::kRelativeKey)));
  copy_pointer(b, off::kRecordArea, fcd, DRUV_FC_RECORD_AREA);
  copy_pointer(b, off::kName, fcd, DRUV_FC_NAME_PTR);
  copy_pointer(b, off::kIndexName, fcd, DRUV_FC_INDEX_NAME_PTR);
  copy_pointer(b, off::kKeyDefinitions, fcd, DRUV_FC_KEY_DEFINITIONS);
  copy_pointer(b, off::kCollatingSequence, fcd, DRUV_FC_COLLATING_TABLE_PTR);
}

// GnuCOBOL sends a plain WRITE of a line sequential file as BEFORE
// ADVANCING 1 LINE, which is what a plain write of such a file is.
std::uint8_t write_operation(std::uint32_t options, std::uint8_t organization,
                             const FileControlView& fcd) {
  const bool after = (options & kWriteAfter) != 0;
  const bool before = (options & kWriteBefore) != 0;
  if (!after && !before) return DRUV_OP_WRITE;
  if ((options & kWritePage) != 0) return after ? kWriteAfterPage : kWriteBeforePage;
  // The low 16 bits count only when the lines bit is set: 0x00210003 means before advancing 3
  // lines, while 0x00200003 gives 0 lines.
  const std::uint32_t lines = (options & kWriteLines) != 0 ? options & kWriteLineCountMask : 0;
  if (before && lines == 1 && organization == DRUV_ORG_LINE_SEQUENTIAL) return DRUV_OP_WRITE;
  // Replaces the line count that copy_in stored, so translation must follow the copy. copy_out
  // returns this field for indexed files only, so the number does not reach the block.
  fcd.set_be16(DRUV_FC_KEY_OF_REFERENCE, static_cast<std::uint16_t>(lines));
  return after ? DRUV_OP_WRITE_AFTER_LINES : DRUV_OP_WRITE_BEFORE_LINES;
}

// The options are compared as a whole number, not as bits: 3 is a reel close, not 1 and 2
// together, and 0 is a plain CLOSE.
std::uint8_t close_operation(std::uint32_t options) {
  switch (options) {
    case kCloseWithLock:
      return DRUV_OP_CLOSE_WITH_LOCK;
    case kCloseNoRewind:
      return DRUV_OP_CLOSE_NO_REWIND;
    case kCloseReel:
      return DRUV_OP_CLOSE_REEL;
    case kCloseReelRemoval:
      return kCloseReelRemoval;
    default:
      return DRUV_OP_CLOSE;
  }
}

std::uint8_t read_operation(std::uint8_t second, std::uint32_t options) {
  const bool lock = (options & kReadWithLock) != 0;
  const bool no_lock = (options & kReadNoLock) != 0;
  // With neither bit set the code stays as it is, leaving the lock choice to the file's lock mode.
  // When both are set, the lock form wins.
  if (!lock && !no_lock) return second;
  switch (second) {
    case DRUV_OP_READ_NEXT:
      return lock ? DRUV_OP_READ_NEXT_LOCK : DRUV_OP_READ_NEXT_NO_LOCK;
    case DRUV_OP_READ_PREVIOUS:
      return lock ? DRUV_OP_READ_PREVIOUS_LOCK : DRUV_OP_READ_PREVIOUS_NO_LOCK;
    case DRUV_OP_READ_RANDOM:
      return lock ? DRUV_OP_READ_RANDOM_LOCK : DRUV_OP_READ_RANDOM_NO_LOCK;
    default:
      return second;
  }
}

// GnuCOBOL sends START FIRST and START LAST of relative and indexed files as
// FA ED and FA EC (druv's WRITE after and before a channel); druv's START
// first and last are the operations 01 34 and 01 35.
bool start_first_or_last(std::uint8_t* op, std::uint8_t organization) {
  // For sequential files these two codes are real channel writes and must pass unchanged.
  if (sequential(organization)) return false;
  if (op[1] != DRUV_OP_WRITE_AFTER_PAGE && op[1] != DRUV_OP_WRITE_BEFORE_PAGE) return false;
  op[1] = op[1] == DRUV_OP_WRITE_AFTER_PAGE ? kStartFirst : kStartLast;
  op[0] = DRUV_OP_FAMILY_LEGACY;
  return true;
}

// Operations of other families pass untouched. A WRITE to an indexed or relative file ends in
// read_operation, which returns codes other than its three reads as they came, so the last branch
// suits any remaining operation.
void translate(std::uint8_t* op, const GnuCobolBlock& b, const FileControlView& fcd) {
  if (op[0] != DRUV_OP_FAMILY_STANDARD) return;
  const std::uint32_t options = b.be32(off::kOptions);
  if (start_first_or_last(op, b.byte(off::kOrganization))) return;
  if (op[1] == DRUV_OP_WRITE && sequential(b.byte(off::kOrganization))) {
    op[1] = write_operation(options, b.byte(off::kOrganization), fcd);
  } else if (op[1] == DRUV_OP_CLOSE) {
    op[1] = close_operation(options);
  } else {
    op[1] = read_operation(op[1], options);
  }
}

// Converts only statuses whose first digit is 9. The conversion applies to the block; a fault that
// gnucobol_request returns itself keeps its original value.
FileStatus two_digit_form(FileStatus s) {
  if (!s.is_nine()) return s;
  const rtcore::TwoByteStatus digits = rtcore::two_digit_status(s.second());
  return FileStatus(static_cast<char>(digits[0]), static_cast<char>(digits[1]));
}

void answer(const GnuCobolBlock& b, FileStatus s) {
  s = two_digit_form(s);
  b.set_byte(off::kStatus, s.first());
  b.set_byte(off::kStatus + 1, s.second());
}

void copy_out(const GnuCobolBlock& b, const FileControlView& fcd, const std::uint8_t* op,
              CobolFile& file) {
  answer(b, fcd.status());
  const std::uint8_t organization = fcd.byte(DRUV_FC_ORGANIZATION);
  b.set_be32(off::kRecordLength, fcd.be16(DRUV_FC_RECORD_LENGTH));
  if (organization == DRUV_ORG_RELATIVE) b.set_be64(off::kRelativeKey, fcd.be32(DRUV_FC_RELATIVE_KEY));
  const std::uint32_t address = fcd.be32(DRUV_FC_RECORD_ADDRESS);
  b.set_be64(off::kRecordAddress, address == DRUV_NO_RECORD_ADDRESS ? kNoRecordAddress : address);
  // Only indexed files get this back, since for the others the field holds a line count.
  if (organization == DRUV_ORG_INDEXED) {
    b.set_be16(off::kKeyOfReference, fcd.be16(DRUV_FC_KEY_OF_REFERENCE));
  }
  const bool open = !fcd.is_closed();
  b.set_byte(off::kOpenMode, fcd.byte(DRUV_FC_OPEN_MODE));
  // The address lets the next request with this block find the file directly. A closed file gets
  // null, which matters because forget_if_done may free it right afterwards.
  b.set_pointer(off::kHandle, open ? &file : nullptr);
  // The attributes go back only after an open that leaves the file open, so that the block shows
  // those in effect, such as the format that replaced the 0 sent for an indexed file.
  if (!is_open_operation(op) || !open) return;
  b.set_byte(off::kOrganization, organization);
  b.set_byte(off::kRecordingMode, fcd.byte(DRUV_FC_RECORDING_MODE));
  b.set_byte(off::kFileFormat, fcd.byte(DRUV_FC_FILE_FORMAT));
  b.set_byte(off::kCompression, fcd.byte(DRUV_FC_COMPRESSION));
  b.set_byte(off::kLockMode, fcd.byte(DRUV_FC_LOCK_FLAGS_18));
  b.set_byte(off::kIndexBuffers, fcd.byte(DRUV_FC_INDEX_CACHE_COUNT));
  b.set_be32(off::kMinRecordLength, fcd.be16(DRUV_FC_MIN_RECORD_LENGTH));
  b.set_be32(off::kMaxRecordLength, fcd.be16(DRUV_FC_MAX_RECORD_LENGTH));
}

std::int32_t route(std::uint8_t* op, const FileControlView& fcd, bool line_sequential_open) {
  if (line_sequential_open) {
    // This must be a named local: a temporary would be destroyed before route_request runs.
    xfh::seq::ReadBothLineEnds both;
    return route_request(op, fcd.bytes(), EntryKind::kQvfh);
  }
  return route_request(op, fcd.bytes(), EntryKind::kQvfh);
}

// A file that ends closed is forgotten, unless CLOSE WITH LOCK marked it.
void forget_if_done(CobolFile* file, const FileControlView& fcd) {
  // A file closed WITH LOCK stays listed, so a later OPEN with the same name and record area finds
  // the record with its mark. A failed OPEN, or another statement on a file that was not open,
  // leaves a closed record that goes here.
  if (fcd.is_closed() && (fcd.byte(DRUV_FC_FLAGS_5E) & DRUV_F5E_CLOSED_WITH_LOCK) == 0) {
    remove_cobol_file(file);
  }
}

}  // namespace

std::int32_t gnucobol_request(const std::uint8_t* operation, std::uint8_t* block) {
  if (operation == nullptr || block == nullptr) return xfh::status::kUnsupported.value();
  const GnuCobolBlock b(block);
  // A local copy, because `translate` rewrites both bytes and the caller's operation must stay as
  // it was.
  std::uint8_t op[2] = {operation[0], operation[1]};
  // Faults are answered before any file is looked up or added, so a refused block leaves the list
  // unchanged.
  if (const std::optional<FileStatus> fault = block_fault(b, op)) {
    answer(b, *fault);
    return fault->value();
  }
  const bool open = is_open_operation(op);
  CobolFile* file = find_cobol_file(b, open ? Statement::kOpen : Statement::kOther);
  // Statements other than OPEN also get a new, closed record, so the routed handler decides how to
  // answer them.
  if (file == nullptr) file = add_cobol_file(b);
  if (file == nullptr) {
    answer(b, xfh::status::kNoMemory);
    return xfh::status::kNoMemory.value();
  }
  // A file found through its handle may have a new name, which later lookups with a rebuilt block
  // depend on.
  if (open) remember_name(*file, b);
  const FileControlView fcd(file->file_control);
  copy_in(b, fcd, open);
  translate(op, b, fcd);
  const bool line_sequential_open = open && b.byte(off::kOrganization) == DRUV_ORG_LINE_SEQUENTIAL;
  const std::int32_t rc = route(op, fcd, line_sequential_open);
  copy_out(b, fcd, op, *file);
  // Must come last: it may free the record that both `file` and `fcd` refer to, so neither may be
  // used after it.
  forget_if_done(file, fcd);
  return rc;
}

}  // namespace druv::entry::gnucobol
