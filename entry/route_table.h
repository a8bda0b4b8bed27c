// The routing layer's table of open files: RouteSlot records, numbered from
// 1, in one area allocated with CBL_ALLOC_MEM for the process.  The table
// starts with 1024 zeroed slots; when no slot is free it is doubled (a new
// area twice the size, the old slots copied, the new half zeroed, the old
// area freed), so slot numbers never change.  Slot numbers travel in
// FileControl bytes 1E-1F (two bytes), so the table ends at slot 65535.
//
// RouteSlot (29 bytes):
//   OFFSET WIDTH CONTENT
//   0      8     mainframe DD name of the file (blank otherwise)
//   8      4     the handler's own file_handle (native); 0 = slot free,
//                0xFFFFFFFF = reserved by an open in progress
//   12     4     address of the record buffer the routing layer supplies (0 none)
//   16     4     address of the file's DataSetBlock, or of its remaining
//                concatenation list
//   20     2 BE  length of the remaining concatenation list
//   22     2 BE  handler number (1, 2 or 3)
//   24     2 BE  check value: incremented at every successful open through the slot
//   26     1     not used
//   27     1     1 = the file was resolved as a mainframe data set
//   28     1     1 = a concatenation list remains
//
// Threads: the routing layer is not entered on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace druv::entry {

inline constexpr std::size_t kRouteSlotSize = 29;
inline constexpr std::uint32_t kSlotFree = 0;
inline constexpr std::uint32_t kSlotReserved = 0xFFFFFFFFu;

class RouteSlot {
 public:
  explicit RouteSlot(std::uint8_t* bytes) : b_(bytes) {}

  std::uint32_t handle() const;
  void set_handle(std::uint32_t handle) const;
  bool in_use() const { return handle() != kSlotFree && handle() != kSlotReserved; }
  void* record_buffer() const;
  void set_record_buffer(void* buffer) const;
  void* list_or_data_set() const;
  void set_list_or_data_set(void* block) const;
  std::uint16_t list_length() const;
  void set_list_length(std::uint16_t length) const;
  std::uint16_t handler() const;
  void set_handler(std::uint16_t handler) const;
  std::uint16_t check() const;
  void set_check(std::uint16_t check) const;
  void set_dd_name(const char (&name)[8]) const;
  bool data_set() const { return b_[27] == 1; }
  void set_data_set(bool on) const { b_[27] = on ? 1 : 0; }
  bool has_list() const { return b_[28] == 1; }
  void set_has_list(bool on) const { b_[28] = on ? 1 : 0; }

  // Clears every field but the check value.
  void clear() const;

 private:
  std::uint8_t* b_;
};

class RouteTable {
 public:
  static constexpr std::size_t kInitialSlots = 1024;
  static constexpr std::size_t kMaxSlots = 0xFFFF;

  RouteTable() = default;
  ~RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // Allocates the first 1024 slots if there are none; false when memory is
  // short.
  [[nodiscard]] bool ensure_allocated();

  // The lowest-numbered free slot, cleared and marked reserved; the table is
  // doubled when none is free.  Nothing when memory is short or the table
  // is full.
  [[nodiscard]] std::optional<std::uint16_t> take_free_slot();

  // Slot `number` (1 to size()).
  RouteSlot slot(std::uint16_t number) const;
  bool valid_number(std::uint16_t number) const { return number >= 1 && number <= size_; }
  std::size_t size() const { return size_; }

 private:
  [[nodiscard]] bool grow();

  std::uint8_t* slots_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace druv::entry
