/*
 * Lets one route slot read several input files in turn. The slot holds either a block of the names
 * still to come, handed over by keep_concatenation and shortened from the front by next_member, or
 * a data set block. When a read reports end of file, read_on_through_members takes the next name,
 * opens it on a copy of the record, closes the finished file and repeats the read. The caller's
 * record takes over the copy only once the new file is open.
 */
#include "entry/concatenation.h"

#include <array>
#include <cstring>
#include <string>

#include "druv/filecontrol.h"
#include "entry/data_sets.h"
#include "entry/name_resolution.h"
#include "entry/name_search.h"
#include "entry/outside_modules.h"
#include "entry/router_state.h"
#include "rtbase/alloc_mem.h"

namespace druv::entry {
namespace {

// Room for every field of FileControl the handler reads.
using FileControlCopy = std::array<std::uint8_t, 128>;

// The view points into the slot's own block, so it is valid only until next_member shifts or frees
// that block.
std::string_view list_of(const RouteSlot& slot) {
  return {static_cast<const char*>(slot.list_or_data_set()), slot.list_length()};
}

// Takes the first member off the slot's list.
std::string next_member(const RouteSlot& slot) {
  const std::string_view list = list_of(slot);
  const std::size_t plus = find_unquoted(list, "+", router().double_byte);
  // The member is copied out before the block changes. With the list B+C, plus is 1, B is
  // returned, rest is 1 and C moves to the front; the next call finds no plus, returns C and frees
  // the block.
  std::string member(list.substr(0, plus));
  if (plus == kNone) {
    free_concatenation(slot.list_or_data_set());
    slot.set_list_or_data_set(nullptr);
    slot.set_list_length(0);
    slot.set_has_list(false);
  } else {
    const std::size_t rest = list.size() - plus - 1;
    std::memmove(slot.list_or_data_set(), list.data() + plus + 1, rest);
    slot.set_list_length(static_cast<std::uint16_t>(rest));
  }
  return member;
}

// The record gets bare pointers into names, which must therefore outlive the handler call. In
// open_member names is a local, so take_copy has to put the caller's own pointers back.
void point_at(const xfh::FileControlView& fcd, ResolvedNames& names) {
  const void* name = names.name;
  std::memcpy(fcd.bytes() + DRUV_FC_NAME_PTR, &name, sizeof name);
  fcd.set_be16(DRUV_FC_NAME_LENGTH, names.name_length);
  if (names.index_name_built &&
      (fcd.byte(DRUV_FC_CONFIG_FLAGS_5D) & DRUV_CF5D_RECORD_ADDRESS_64) == 0) {
    const void* index = names.index_name;
    std::memcpy(fcd.bytes() + DRUV_FC_INDEX_NAME_PTR, &index, sizeof index);
    fcd.set_be16(DRUV_FC_INDEX_NAME_LENGTH, names.index_name_length);
  }
}

// Opens `member` for input on a copy of `fcd`; true when it is open.  The
// names of data sets are taken as the job-step routines give them.
bool open_member(const std::string& member, bool data_set, const xfh::FileControlView& fcd,
                 Handler* h, FileControlCopy& copy, std::int32_t& rc) {
  std::memcpy(copy.data(), fcd.bytes(), DRUV_FC_SIZE);
  const xfh::FileControlView next(copy.data());
  ResolvedNames names;
  if (data_set) {
    if (member.empty() || member.size() >= kResolvedNameSize) return false;
    std::memcpy(names.name, member.data(), member.size());
    names.name_length = static_cast<std::uint16_t>(member.size());
  } else if (resolve_member(member, next, names) != xfh::status::kOk) {
    return false;
  }
  point_at(next, names);
  // The copy still carries the current file's open mode and handle; both are reset so that the
  // handler sees a closed record.
  next.set_byte(DRUV_FC_OPEN_MODE, DRUV_OPEN_CLOSED);
  next.set_native32(DRUV_FC_FILE_HANDLE, 0);
  std::uint8_t open[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_OPEN_INPUT};
  rc = h(open, copy.data());
  return next.status() == xfh::status::kOk && !next.is_closed();
}

// The copy becomes the caller's record; the caller's name fields stay.
void take_copy(const xfh::FileControlView& fcd, const FileControlCopy& copy) {
  // Bytes 0 to 5 keep the name pointer and length, bytes 6 to 11 those of the index name.
  std::uint8_t names[4 + 2 + 4 + 2];
  std::memcpy(names, fcd.bytes() + DRUV_FC_NAME_PTR, 4);
  std::memcpy(names + 4, fcd.bytes() + DRUV_FC_NAME_LENGTH, 2);
  std::memcpy(names + 6, fcd.bytes() + DRUV_FC_INDEX_NAME_PTR, 4);
  std::memcpy(names + 10, fcd.bytes() + DRUV_FC_INDEX_NAME_LENGTH, 2);
  std::memcpy(fcd.bytes(), copy.data(), DRUV_FC_SIZE);
  std::memcpy(fcd.bytes() + DRUV_FC_NAME_PTR, names, 4);
  std::memcpy(fcd.bytes() + DRUV_FC_NAME_LENGTH, names + 4, 2);
  if ((fcd.byte(DRUV_FC_CONFIG_FLAGS_5D) & DRUV_CF5D_RECORD_ADDRESS_64) == 0) {
    std::memcpy(fcd.bytes() + DRUV_FC_INDEX_NAME_PTR, names + 6, 4);
    std::memcpy(fcd.bytes() + DRUV_FC_INDEX_NAME_LENGTH, names + 10, 2);
  }
}

}  // namespace

void* allocate_concatenation(std::string_view list) {
  void* block = nullptr;
  if (rtcore::alloc_mem(static_cast<std::uint32_t>(list.size()), rtcore::kAllocProcess, block) !=
          rtcore::kAllocMemOk ||
      block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, list.data(), list.size());
  return block;
}

void free_concatenation(void* block) {
  if (block != nullptr) rtcore::free_mem(block);
}

void keep_concatenation(const RouteSlot& slot, void* block, std::uint16_t length) {
  slot.set_list_or_data_set(block);
  slot.set_list_length(length);
  slot.set_has_list(true);
}

std::int32_t read_on_through_members(std::uint16_t number, const xfh::FileControlView& fcd,
                                     std::int32_t rc) {
  const RouteSlot slot = router().table.slot(number);
  Handler* h = handler(slot.handler());
  // Each full pass ends with a new read, so an empty member answers end of file again and the loop
  // moves on to the following one.
  while (h != nullptr && (slot.has_list() || slot.data_set()) &&
         fcd.status() == xfh::status::kEndOfFile && !fcd.is_closed()) {
    const bool data_set = slot.data_set();
    const std::string member =
        data_set ? next_data_set(DataSetBlock(static_cast<std::uint8_t*>(slot.list_or_data_set())))
                 : next_member(slot);
    // An empty name means that no data set follows; the record still says end of file, which is
    // what the caller gets.
    if (data_set && member.empty()) return rc;
    FileControlCopy copy{};
    std::int32_t open_rc = 0;
    if (!open_member(member, data_set, fcd, h, copy, open_rc)) {
      fcd.set_status(xfh::status::kEndOfFile);
      return rc;
    }
    // The close has to go out while fcd still holds the old handle, because take_copy replaces it.
    std::uint8_t close[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE};
    (void)h(close, fcd.bytes());
    take_copy(fcd, copy);
    slot.set_handle(fcd.native32(DRUV_FC_FILE_HANDLE));
    std::uint8_t read[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_READ_NEXT};
    rc = h(read, fcd.bytes());
  }
  return rc;
}

}  // namespace druv::entry
