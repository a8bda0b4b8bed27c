// LockTable over plain blocks of the memory manager.
#include "rtfile/bytestream/lock_table.h"

#include "rtbase/memory.h"

namespace druv::rtfile {
namespace {

constexpr std::uint32_t kFree = 0xFFFFFFFFu;

bool contains(const LockEntry& entry, std::uint64_t offset) {
  // Subtracting after the first test avoids computing an end that could wrap. For start 100 and
  // length 10, offset 109 gives 9 and is inside, while 110 gives 10 and is not.
  return offset >= entry.start && offset - entry.start < entry.length;
}

bool share_a_byte(const LockEntry& entry, std::uint64_t offset, std::uint64_t length) {
  // Besides settling zero lengths, this keeps the length - 1 terms below from wrapping.
  if (entry.length == 0 || length == 0) return false;
  // Both ranges are [start, start + length - 1]; the sums cannot wrap for
  // ranges the system accepts, but the test is written without sums.
  std::uint64_t entry_last = entry.start + (entry.length - 1);
  std::uint64_t last = offset + (length - 1);
  return offset <= entry_last && entry.start <= last;
}

void mark_free(LockEntry& entry) {
  entry.marker[0] = entry.marker[1] = kFree;
  entry.start = entry.length = 0;
}

}  // namespace

const LockEntry* LockTable::containing(std::uint64_t offset) const {
  for (std::uint32_t i = 0; i < capacity_; ++i) {
    if (entries_[i].in_use() && contains(entries_[i], offset)) return &entries_[i];
  }
  return nullptr;
}

bool LockTable::overlaps(std::uint64_t offset, std::uint64_t length) const {
  for (std::uint32_t i = 0; i < capacity_; ++i) {
    if (entries_[i].in_use() && share_a_byte(entries_[i], offset, length)) return true;
  }
  return false;
}

// Compares the numbers only, so it also finds a zero-length lock, which containing and overlaps
// never report.
LockEntry* LockTable::exact(std::uint64_t offset, std::uint64_t length) {
  for (std::uint32_t i = 0; i < capacity_; ++i) {
    LockEntry& entry = entries_[i];
    if (entry.in_use() && entry.start == offset && entry.length == length) return &entry;
  }
  return nullptr;
}

bool LockTable::grow() {
  std::uint32_t capacity = capacity_ + kLockTableGrowth;
  std::uint32_t bytes = capacity * static_cast<std::uint32_t>(sizeof(LockEntry));
  void* block =
      entries_ == nullptr ? rtcore::allocate_block(bytes) : rtcore::resize_block(entries_, bytes);
  if (block == nullptr) return false;
  entries_ = static_cast<LockEntry*>(block);
  // Only the added entries are marked; the earlier ones keep their locks. The first growth gives
  // entries 0 to 29, the next 30 to 59.
  for (std::uint32_t i = capacity_; i < capacity; ++i) mark_free(entries_[i]);
  capacity_ = capacity;
  return true;
}

// Does not look for an equal range, so adding the same one twice takes two entries, and each needs
// its own remove.
bool LockTable::add(std::uint64_t offset, std::uint64_t length) {
  LockEntry* slot = nullptr;
  for (std::uint32_t i = 0; i < capacity_ && slot == nullptr; ++i) {
    if (!entries_[i].in_use()) slot = &entries_[i];
  }
  if (slot == nullptr) {
    // Growing changes capacity_ and may move the array, so the old capacity is kept as an index:
    // it is the first new free entry.
    std::uint32_t first_new = capacity_;
    if (!grow()) return false;
    slot = &entries_[first_new];
  }
  slot->marker[0] = slot->marker[1] = 0;
  slot->start = offset;
  slot->length = length;
  ++held_;
  return true;
}

void LockTable::remove(LockEntry& entry) {
  // Ignoring a free entry keeps held_ from being decremented twice for one lock.
  if (!entry.in_use()) return;
  mark_free(entry);
  // Once the last lock goes, the array is freed, and pointers from containing or exact, as well as
  // the reference passed in, are no longer valid.
  if (--held_ == 0) release();
}

void LockTable::release() {
  if (entries_ != nullptr) rtcore::free_block(entries_);
  // Resetting the members lets release run again, as the destructor does, and lets a later add
  // start a new array.
  entries_ = nullptr;
  capacity_ = 0;
  held_ = 0;
}

}  // namespace druv::rtfile
