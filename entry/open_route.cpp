/*
 * Carries a request from the caller's FileControl to the handler that serves it and keeps the slot
 * that ties the two together. An open reserves a slot first, then resolves the name, applies the
 * settings, calls the handler and either fills the slot or frees it. Later requests find the slot
 * through the number and check value left in file_handle, which is exchanged for the handler's own
 * handle during the call. The slot owns the record buffer and the list or data set block from a
 * successful open until release_slot.
 */
#include "entry/open_route.h"

#include <algorithm>
#include <cstring>

#include "druv/filecontrol.h"
#include "entry/concatenation.h"
#include "entry/data_sets.h"
#include "entry/handler_config.h"
#include "entry/name_resolution.h"
#include "entry/operation_groups.h"
#include "entry/outside_modules.h"
#include "entry/router_state.h"
#include "rtbase/alloc_mem.h"

namespace druv::entry {
namespace {

constexpr std::uint8_t kEsdsFormat = 15;
constexpr std::size_t kRecordBufferLead = 8;

bool is_file_info(const std::uint8_t* operation) {
  return operation[0] == DRUV_OP_FAMILY_SPECIAL && operation[1] == DRUV_SP_FILE_INFO;
}

bool is_open(const xfh::FileControlView& fcd) { return !fcd.is_closed(); }

// Falls through when a preferred handler is not available: ESDS, then redirector, then core. The
// number returned therefore has a handler that is not null, which open_type_request relies on when
// it calls without a test.
std::uint16_t choose_handler(const xfh::FileControlView& fcd, bool file_info,
                             const ResolvedNames& names) {
  if (fcd.byte(DRUV_FC_FILE_FORMAT) == kEsdsFormat || (file_info && router().esds_present)) {
    if (handler(kEsdsHandler) != nullptr) return kEsdsHandler;
  }
  if (names.redirector && handler(kRedirectorHandler) != nullptr) return kRedirectorHandler;
  return kCoreHandler;
}

// The caller's name fields, put back after the call.
class NameFields {
 public:
  // With DRUV_CF5D_RECORD_ADDRESS_64 set, the index name fields are neither redirected nor
  // restored, so whatever the handler leaves there stays.
  explicit NameFields(const xfh::FileControlView& fcd)
      : fcd_(fcd),
        index_fields_(!(fcd.byte(DRUV_FC_CONFIG_FLAGS_5D) & DRUV_CF5D_RECORD_ADDRESS_64)) {
    std::memcpy(name_ptr_, fcd.bytes() + DRUV_FC_NAME_PTR, 4);
    std::memcpy(name_length_, fcd.bytes() + DRUV_FC_NAME_LENGTH, 2);
    std::memcpy(index_ptr_, fcd.bytes() + DRUV_FC_INDEX_NAME_PTR, 4);
    std::memcpy(index_length_, fcd.bytes() + DRUV_FC_INDEX_NAME_LENGTH, 2);
  }
  // A copy would write the saved fields back a second time, at the end of its own life.
  NameFields(const NameFields&) = delete;
  NameFields& operator=(const NameFields&) = delete;
  ~NameFields() {
    std::memcpy(fcd_.bytes() + DRUV_FC_NAME_PTR, name_ptr_, 4);
    std::memcpy(fcd_.bytes() + DRUV_FC_NAME_LENGTH, name_length_, 2);
    if (index_fields_) {
      std::memcpy(fcd_.bytes() + DRUV_FC_INDEX_NAME_PTR, index_ptr_, 4);
      std::memcpy(fcd_.bytes() + DRUV_FC_INDEX_NAME_LENGTH, index_length_, 2);
    }
  }

  // The record then points into `names`, so `names` must outlive the handler call. The pointer
  // fields are 4 bytes wide, which holds a whole pointer only in a 32-bit build.
  void point_at(ResolvedNames& names) const {
    const void* name = names.name;
    std::memcpy(fcd_.bytes() + DRUV_FC_NAME_PTR, &name, 4);
    fcd_.set_be16(DRUV_FC_NAME_LENGTH, names.name_length);
    // Without a built index name the caller's own index fields stay in place for the call.
    if (index_fields_ && names.index_name_built) {
      const void* index = names.index_name;
      std::memcpy(fcd_.bytes() + DRUV_FC_INDEX_NAME_PTR, &index, 4);
      fcd_.set_be16(DRUV_FC_INDEX_NAME_LENGTH, names.index_name_length);
    }
  }

 private:
  const xfh::FileControlView& fcd_;
  bool index_fields_;
  std::uint8_t name_ptr_[4];
  std::uint8_t name_length_[2];
  std::uint8_t index_ptr_[4];
  std::uint8_t index_length_[2];
};

// Both halves are big-endian, check value first: slot 3 with check value 5 is stored as 00 05 00
// 03.
void put_route_into(const xfh::FileControlView& fcd, std::uint16_t number, std::uint16_t check) {
  fcd.set_be16(DRUV_FC_FILE_HANDLE, check);
  fcd.set_be16(DRUV_FC_FILE_HANDLE + 2, number);
}

// The record buffer of flags_5e bit 0x80; false when memory is short.
bool supply_record_buffer(const xfh::FileControlView& fcd, const RouteSlot& slot,
                          std::uint16_t max_before) {
  // A maximum of 100 before the call and 80 after it gives 108 bytes. The sum is formed in a wider
  // type, so 65535 + 8 does not wrap.
  const std::uint32_t size =
      std::max(max_before, fcd.be16(DRUV_FC_MAX_RECORD_LENGTH)) + kRecordBufferLead;
  void* buffer = nullptr;
  if (rtcore::alloc_mem(size, rtcore::kAllocProcess, buffer) != rtcore::kAllocMemOk ||
      buffer == nullptr) {
    return false;
  }
  std::memset(buffer, 0, size);
  // The slot keeps the start of the block, since that is the address free_mem needs; record_area
  // points past the lead and cannot be used to free it.
  slot.set_record_buffer(buffer);
  std::uint8_t* area = static_cast<std::uint8_t*>(buffer) + kRecordBufferLead;
  std::memcpy(fcd.bytes() + DRUV_FC_RECORD_AREA, &area, sizeof area);
  return true;
}

// An open whose record buffer could not be had is closed again.
void close_after_failed_buffer(const xfh::FileControlView& fcd, Handler* h) {
  // file_handle still holds the handler's own handle here, as put_route_into has not run, so the
  // handler can be called directly.
  std::uint8_t close[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE};
  (void)h(close, fcd.bytes());
  // Set after the close, so that the caller sees the lack of memory and not the result of the
  // close.
  fcd.set_status(xfh::status::kNoMemory);
  fcd.set_byte(DRUV_FC_OPEN_MODE, DRUV_OPEN_CLOSED);
}

// A data set's block and DD name go to the slot; the DD name is registered.
void keep_data_set(const RouteSlot& slot, const ResolvedNames& names) {
  slot.set_list_or_data_set(names.data_set_block);
  slot.set_data_set(true);
  slot.set_dd_name(names.dd_name);
  data_set_opened(DataSetBlock(static_cast<std::uint8_t*>(names.data_set_block)));
}

// Step d for an open that succeeded.
void keep_open_file(const xfh::FileControlView& fcd, std::uint16_t number, std::uint16_t handler_no,
                    std::uint16_t max_before) {
  const RouteSlot slot = router().table.slot(number);
  // Must be read before put_route_into, which overwrites the same four bytes with the route.
  slot.set_handle(fcd.native32(DRUV_FC_FILE_HANDLE));
  slot.set_handler(handler_no);
  if ((fcd.byte(DRUV_FC_FLAGS_5E) & DRUV_F5E_ROUTER_BUFFER) != 0 &&
      !supply_record_buffer(fcd, slot, max_before)) {
    close_after_failed_buffer(fcd, handler(handler_no));
    release_slot(slot);
    return;
  }
  // A new value for each open kept in this slot makes a record left over from an earlier open fail
  // the comparison in open_file_request. It wraps from 65535 to 0.
  const std::uint16_t check = static_cast<std::uint16_t>(slot.check() + 1);
  slot.set_check(check);
  put_route_into(fcd, number, check);
}

}  // namespace

// Also serves a slot that was only reserved: its pointers are null and nothing is freed. The data
// set flag decides what the shared pointer means, so it has to be read before clear() wipes it.
void release_slot(const RouteSlot& slot) {
  if (void* buffer = slot.record_buffer()) rtcore::free_mem(buffer);
  if (slot.data_set()) {
    data_set_closed(slot.list_or_data_set());
  } else if (void* block = slot.list_or_data_set()) {
    rtcore::free_mem(block);
  }
  slot.clear();
  slot.set_handle(kSlotFree);
}

std::int32_t open_type_request(std::uint8_t* operation, const xfh::FileControlView& fcd,
                               EntryKind entry) {
  const bool file_info = is_file_info(operation);
  if (is_open(fcd) && !file_info) {
    fcd.set_status(xfh::status::kAlreadyOpen);
    return 0;
  }
  // Taken before the settings and the handler can change the field; supply_record_buffer compares
  // it with the value after the call.
  const std::uint16_t max_before = fcd.be16(DRUV_FC_MAX_RECORD_LENGTH);
  // From here on the slot is reserved, so each return has to release it or fill it, or it is lost
  // to later opens.
  const auto number = router().table.take_free_slot();
  if (!number) {
    fcd.set_status(xfh::status::kNoMemory);
    return 0;
  }
  ResolvedNames names;
  const xfh::FileStatus resolved =
      resolve_names(fcd, operation, entry == EntryKind::kFhredir, names);
  if (resolved != xfh::status::kOk) {
    release_slot(router().table.slot(*number));
    fcd.set_status(resolved);
    return 0;
  }
  void* list = nullptr;
  if (!names.concatenation.empty() && !file_info) {
    // The slot stores the length of the list in 16 bits, so a longer list is answered like a lack
    // of memory.
    list = names.concatenation.size() <= 0xFFFF ? allocate_concatenation(names.concatenation)
                                                : nullptr;
    if (list == nullptr) {
      release_slot(router().table.slot(*number));
      fcd.set_status(xfh::status::kNoMemory);
      return 0;
    }
  }
  apply_file_configuration(fcd, names);
  const std::uint16_t handler_no = choose_handler(fcd, file_info, names);
  std::int32_t rc = 0;
  {
    // The inner block ends the life of caller_names right after the call, which puts the caller's
    // fields back before the outcome is recorded.
    NameFields caller_names(fcd);
    caller_names.point_at(names);
    rc = handler(handler_no)(operation, fcd.bytes());
  }
  if (is_open(fcd) && !file_info) {
    // The data set and the list go into the slot before keep_open_file, because that may fail on
    // the record buffer and then counts on release_slot to dispose of them.
    if (names.data_set) keep_data_set(router().table.slot(*number), names);
    if (list != nullptr) {
      keep_concatenation(router().table.slot(*number), list,
                         static_cast<std::uint16_t>(names.concatenation.size()));
    }
    keep_open_file(fcd, *number, handler_no, max_before);
  } else {
    // Neither block has reached the slot yet, so release_slot would not find them and they are
    // freed here.
    free_concatenation(list);
    free_data_set(names.data_set_block);
    release_slot(router().table.slot(*number));
  }
  return rc;
}

std::int32_t open_file_request(std::uint8_t* operation, const xfh::FileControlView& fcd) {
  RouterState& r = router();
  const std::uint16_t check = fcd.be16(DRUV_FC_FILE_HANDLE);
  const std::uint16_t number = fcd.be16(DRUV_FC_FILE_HANDLE + 2);
  if (is_open(fcd) && r.table.valid_number(number)) {
    const RouteSlot slot = r.table.slot(number);
    // The check value rejects a record whose slot has since been freed or given to another file;
    // such a request is answered as if the file were closed.
    Handler* h = slot.in_use() && slot.check() == check ? handler(slot.handler()) : nullptr;
    if (h != nullptr) {
      fcd.set_native32(DRUV_FC_FILE_HANDLE, slot.handle());
      if (slot.data_set() && operation[0] == DRUV_OP_FAMILY_STANDARD) {
        count_operation(DataSetBlock(static_cast<std::uint8_t*>(slot.list_or_data_set())),
                        operation[1]);
      }
      std::int32_t rc = h(operation, fcd.bytes());
      // The end of one member need not be the end of the file: the remaining members are tried
      // before the caller sees the status.
      if (fcd.status() == xfh::status::kEndOfFile && (slot.has_list() || slot.data_set())) {
        rc = read_on_through_members(number, fcd, rc);
      }
      // Fetched again by number because growing the table moves the slots, which would leave
      // `slot` pointing into freed memory.
      const RouteSlot after = r.table.slot(number);
      if (is_open(fcd)) {
        put_route_into(fcd, number, after.check());
      } else {
        release_slot(after);
      }
      return rc;
    }
  }
  fcd.set_status(closed_file_answer(operation[0], operation[1]));
  return 0;
}

// Takes no slot and calls no handler for the file. Only a name that would go to the core handler
// is given back; one meant for another handler, or a null record area, answers kBadName.
void resolved_name_request(const xfh::FileControlView& fcd, EntryKind entry) {
  ResolvedNames names;
  xfh::FileStatus s = resolve_names(fcd, nullptr, entry == EntryKind::kFhredir, names);
  std::uint8_t* area = fcd.pointer(DRUV_FC_RECORD_AREA);
  if (s == xfh::status::kOk &&
      (area == nullptr || choose_handler(fcd, false, names) != kCoreHandler)) {
    s = xfh::status::kBadName;
  }
  if (s == xfh::status::kOk) {
    // The record area must have room for all 260 bytes whatever the length of the name: a name of
    // 12 characters is followed by 248 spaces.
    std::memset(area, ' ', kResolvedNameSize);
    std::memcpy(area, names.name, names.name_length);
  }
  free_data_set(names.data_set_block);
  fcd.set_status(s);
}

}  // namespace druv::entry
