/*
 * Stores the route slots as one block of raw bytes and hands them out by number. RouteSlot is a
 * view that reads and writes fields at fixed offsets, while RouteTable owns the block, creates it
 * on first use and doubles it when no slot is free. Growing moves the block, so a RouteSlot must
 * not be kept across anything that may take a slot; the number stays valid.
 */
#include "entry/route_table.h"

#include <algorithm>
#include <cstring>

#include "platform/endian.h"
#include "rtbase/alloc_mem.h"

namespace druv::entry {
namespace {

// Bytes 0 to 7 hold the DD name. The handle and the pointers are in native byte order, the 16-bit
// fields big-endian; the pointers are 4 bytes apart, which suits a 32-bit build.
constexpr std::size_t kHandle = 8;
constexpr std::size_t kBuffer = 12;
constexpr std::size_t kListOrDataSet = 16;
constexpr std::size_t kListLength = 20;
constexpr std::size_t kHandler = 22;
constexpr std::size_t kCheck = 24;

// Copying bytes avoids any demand on the alignment of the field.
std::uint32_t load_native(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void store_native(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }

void* load_pointer(const std::uint8_t* at) {
  void* p;
  std::memcpy(&p, at, sizeof p);
  return p;
}

void store_pointer(std::uint8_t* at, const void* p) { std::memcpy(at, &p, sizeof p); }

std::uint8_t* allocate_slots(std::size_t count) {
  void* block = nullptr;
  const std::size_t size = count * kRouteSlotSize;
  if (rtcore::alloc_mem(static_cast<std::uint32_t>(size), rtcore::kAllocProcess, block) !=
          rtcore::kAllocMemOk ||
      block == nullptr) {
    return nullptr;
  }
  std::memset(block, 0, size);
  return static_cast<std::uint8_t*>(block);
}

}  // namespace

std::uint32_t RouteSlot::handle() const { return load_native(b_ + kHandle); }
void RouteSlot::set_handle(std::uint32_t handle) const { store_native(b_ + kHandle, handle); }
void* RouteSlot::record_buffer() const { return load_pointer(b_ + kBuffer); }
void RouteSlot::set_record_buffer(void* buffer) const { store_pointer(b_ + kBuffer, buffer); }
void* RouteSlot::list_or_data_set() const { return load_pointer(b_ + kListOrDataSet); }
void RouteSlot::set_list_or_data_set(void* block) const {
  store_pointer(b_ + kListOrDataSet, block);
}
std::uint16_t RouteSlot::list_length() const { return platform::load_be16(b_ + kListLength); }
void RouteSlot::set_list_length(std::uint16_t length) const {
  platform::store_be16(b_ + kListLength, length);
}
std::uint16_t RouteSlot::handler() const { return platform::load_be16(b_ + kHandler); }
void RouteSlot::set_handler(std::uint16_t handler) const {
  platform::store_be16(b_ + kHandler, handler);
}
std::uint16_t RouteSlot::check() const { return platform::load_be16(b_ + kCheck); }
void RouteSlot::set_check(std::uint16_t check) const { platform::store_be16(b_ + kCheck, check); }

void RouteSlot::set_dd_name(const char (&name)[8]) const { std::memcpy(b_, name, sizeof name); }

void RouteSlot::clear() const {
  // The check value outlives the use of the slot. If it started again from zero, a record from an
  // earlier open could match the next file in the same slot.
  const std::uint16_t kept = check();
  std::memset(b_, 0, kRouteSlotSize);
  std::memset(b_, ' ', 8);
  set_check(kept);
}

RouteTable::~RouteTable() {
  if (slots_ != nullptr) rtcore::free_mem(slots_);
}

bool RouteTable::ensure_allocated() {
  if (slots_ != nullptr) return true;
  slots_ = allocate_slots(kInitialSlots);
  if (slots_ == nullptr) return false;
  size_ = kInitialSlots;
  return true;
}

bool RouteTable::grow() {
  // Every failure leaves the old block and its size untouched, so files already open keep their
  // routes.
  if (size_ >= kMaxSlots) return false;
  const std::size_t doubled = size_ * 2;
  std::uint8_t* grown = allocate_slots(doubled);
  if (grown == nullptr) return false;
  // The slots keep their positions and so their numbers; those behind them are zero from
  // allocate_slots.
  std::memcpy(grown, slots_, size_ * kRouteSlotSize);
  rtcore::free_mem(slots_);
  slots_ = grown;
  size_ = doubled;
  return true;
}

std::optional<std::uint16_t> RouteTable::take_free_slot() {
  if (!ensure_allocated()) return std::nullopt;
  // Kept outside the loop, so after growing the search goes on at the first new slot: a full table
  // of n slots gives number n + 1.
  std::size_t index = 0;
  for (;;) {
    // Doubling may pass kMaxSlots; slots beyond the limit are never handed out.
    const std::size_t usable = std::min(size_, kMaxSlots);
    for (; index < usable; ++index) {
      const RouteSlot s(slots_ + index * kRouteSlotSize);
      if (s.handle() != kSlotFree) continue;
      s.clear();
      // Marks the slot as taken while the open is still under way, so that another search does not
      // return it too.
      s.set_handle(kSlotReserved);
      return static_cast<std::uint16_t>(index + 1);
    }
    if (!grow()) return std::nullopt;
  }
}

// Numbers start at 1 and are not tested here. For a number that comes from a caller's record,
// valid_number has to be asked first, as 0 would give an address outside the block.
RouteSlot RouteTable::slot(std::uint16_t number) const {
  return RouteSlot(slots_ + (number - 1u) * kRouteSlotSize);
}

}  // namespace druv::entry
