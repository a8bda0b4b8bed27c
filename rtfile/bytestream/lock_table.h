// LockTable: the record locks one open disk file holds, so that a second
// lock through the same handle on an offset it already holds is answered
// without the operating system, and so that every lock can be released at
// once.
//
// LockEntry (24 bytes, native order):
//   OFFSET WIDTH CONTENT
//   0      4     marker word: 0xFFFFFFFF free, 0 in use
//   4      4     marker word: 0xFFFFFFFF free, 0 in use
//   8      8     start offset
//   16     8     length (0 for a zero-length lock)
//
// The array comes from the memory manager, grows by 30 entries at a time
// (new entries marked free) and is released when the number of held locks
// drops to 0 and when the file is closed.
//
// Ranges: an entry contains offset o when start <= o < start + length; a
// zero-length entry contains nothing and overlaps nothing.
//
// Threads: owned by one file object; used with the handle lock held.
#pragma once

#include <cstdint>

namespace druv::rtfile {

struct LockEntry {
  std::uint32_t marker[2];
  std::uint64_t start;
  std::uint64_t length;

  bool in_use() const { return marker[0] == 0 && marker[1] == 0; }
};
static_assert(sizeof(LockEntry) == 24);

inline constexpr std::uint32_t kLockTableGrowth = 30;

class LockTable {
 public:
  LockTable() = default;
  ~LockTable() { release(); }
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

  // The first held lock that contains `offset`, or null.
  const LockEntry* containing(std::uint64_t offset) const;
  // Whether a held lock shares at least one byte with the range.
  bool overlaps(std::uint64_t offset, std::uint64_t length) const;
  // The held lock with exactly this range, or null.
  LockEntry* exact(std::uint64_t offset, std::uint64_t length);

  // Records a lock in the first free entry, growing the array when none is
  // free; false when the memory manager refuses.
  [[nodiscard]] bool add(std::uint64_t offset, std::uint64_t length);
  // Frees an entry; the array goes when no lock is held any more.
  void remove(LockEntry& entry);

  // Calls fn(start, length) for every held lock in table order.
  template <class Fn>
  void for_each_held(Fn&& fn) const {
    for (std::uint32_t i = 0; i < capacity_; ++i) {
      if (entries_[i].in_use()) fn(entries_[i].start, entries_[i].length);
    }
  }

  // Forgets every lock and releases the array.
  void release();

  std::uint32_t held() const { return held_; }
  std::uint32_t capacity() const { return capacity_; }

 private:
  bool grow();

  LockEntry* entries_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t held_ = 0;
};

}  // namespace druv::rtfile
