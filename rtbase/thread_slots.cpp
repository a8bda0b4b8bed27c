// The slot bitmap and the per-thread slot arrays (see thread_slots.h).
//
// SlotArray (per thread, C heap):
//   OFFSET WIDTH   CONTENT
//   0      4       next array in the process-wide list of arrays
//   4      4       previous array
//   8      4       count: number of values that follow
//   12     4*count value 1 .. value count (value n at 12 + 4*(n-1))
#include "rtbase/thread_slots.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/sync.h"
#include "platform/thread.h"
#include "rtbase/fatal.h"
#include "rtbase/init_records.h"
#include "rtbase/thread_exit.h"

namespace druv::rtcore {
namespace {

struct SlotArray {
  SlotArray* next;
  SlotArray* previous;
  std::uint32_t count;

  std::atomic<void*>* values() { return reinterpret_cast<std::atomic<void*>*>(this + 1); }
};
static_assert(sizeof(SlotArray) == 12 && sizeof(std::atomic<void*>) == 4);

void thread_ended(void* array);

// The calling thread's array as its key holds it, mirrored in a language
// thread-local so that reading a slot costs no call of the system's key
// functions; every change of the key's value goes through set_own_array.
thread_local SlotArray* t_own_array = nullptr;
// Set when the key is released: reads then find no values, as the key does.
std::atomic<bool> g_key_released{false};

struct SlotTable {
  platform::Mutex mutex;
  std::uint32_t* bitmap = nullptr;  // bit set = free
  std::uint32_t words = 0;
  SlotArray* arrays = nullptr;  // every thread's array
  platform::TlsKey key{&thread_ended};
};

void set_own_array(SlotTable& table, SlotArray* array) {
  table.key.set(array);
  t_own_array = array;
}

bool grow_bitmap(SlotTable& table) {
  void* grown = std::realloc(table.bitmap, (table.words + 1) * sizeof(std::uint32_t));
  if (grown == nullptr) return false;
  table.bitmap = static_cast<std::uint32_t*>(grown);
  table.bitmap[table.words++] = 0xFFFFFFFFu;
  return true;
}

SlotResult take_lowest_free(SlotTable& table, SlotNumber& number) {
  for (std::uint32_t word = 0;; ++word) {
    if (word == table.words && !grow_bitmap(table)) return SlotResult::kNoMemory;
    const std::uint32_t bits = table.bitmap[word];
    if (bits == 0) continue;
    const int bit = __builtin_ctz(bits);
    table.bitmap[word] &= ~(1u << bit);
    number = word * kSlotGrowth + static_cast<std::uint32_t>(bit) + 1;
    return SlotResult::kOk;
  }
}

SlotTable& table() {
  // Built on first use and never destroyed: threads may end after the
  // process's static destructors have run.
  static SlotTable* const instance = [] {
    auto* created = new (std::nothrow) SlotTable();
    SlotNumber identity = 0;
    if (created == nullptr || take_lowest_free(*created, identity) != SlotResult::kOk ||
        identity != kIdentitySlot) {
      raise_runtime_error(RuntimeError::kNoMemory, "thread slots");
    }
    return created;
  }();
  return *instance;
}

bool is_allocated(const SlotTable& table, SlotNumber number) {
  if (number == 0 || number > table.words * kSlotGrowth) return false;
  const std::uint32_t index = number - 1;
  return (table.bitmap[index / kSlotGrowth] & (1u << (index % kSlotGrowth))) == 0;
}

void link_array(SlotTable& table, SlotArray* array) {
  array->previous = nullptr;
  array->next = table.arrays;
  if (table.arrays != nullptr) table.arrays->previous = array;
  table.arrays = array;
}

void unlink_array(SlotTable& table, SlotArray* array) {
  if (array->previous != nullptr)
    array->previous->next = array->next;
  else
    table.arrays = array->next;
  if (array->next != nullptr) array->next->previous = array->previous;
}

void free_array(SlotTable& table, SlotArray* array) {
  unlink_array(table, array);
  std::free(array);
  set_own_array(table, nullptr);
}

// Replaces the calling thread's array by one of `count` values.
SlotArray* grow_array(SlotTable& table, SlotArray* old, std::uint32_t count) {
  void* raw = std::malloc(sizeof(SlotArray) + count * sizeof(std::atomic<void*>));
  if (raw == nullptr) return nullptr;
  auto* array = new (raw) SlotArray{nullptr, nullptr, count};
  const std::uint32_t kept = old != nullptr ? old->count : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    void* value = i < kept ? old->values()[i].load(std::memory_order_relaxed) : nullptr;
    new (&array->values()[i]) std::atomic<void*>(value);
  }
  if (old != nullptr) {
    unlink_array(table, old);
    std::free(old);
  }
  link_array(table, array);
  set_own_array(table, array);
  return array;
}

bool all_zero(SlotArray* array) {
  for (std::uint32_t i = 0; i < array->count; ++i) {
    if (array->values()[i].load(std::memory_order_relaxed) != nullptr) return false;
  }
  return true;
}

void thread_ended(void* value) {
  SlotTable& t = table();
  auto* array = static_cast<SlotArray*>(value);
  set_own_array(t, array);  // the system cleared it before calling us
  release_thread_state();
  platform::MutexLock hold(t.mutex);
  if (auto* left = static_cast<SlotArray*>(t.key.get())) free_array(t, left);
}

}  // namespace

SlotResult allocate_slot(SlotNumber& number) {
  SlotTable& t = table();
  platform::MutexLock hold(t.mutex);
  return take_lowest_free(t, number);
}

SlotResult free_slot(SlotNumber number) {
  SlotTable& t = table();
  platform::MutexLock hold(t.mutex);
  if (number == kIdentitySlot || !is_allocated(t, number)) return SlotResult::kBadSlot;
  for (SlotArray* array = t.arrays; array != nullptr; array = array->next) {
    if (number <= array->count) array->values()[number - 1].store(nullptr);
  }
  const std::uint32_t index = number - 1;
  t.bitmap[index / kSlotGrowth] |= 1u << (index % kSlotGrowth);
  return SlotResult::kOk;
}

SlotResult set_slot_value(SlotNumber number, void* value) {
  SlotTable& t = table();
  platform::MutexLock hold(t.mutex);
  if (!is_allocated(t, number)) return SlotResult::kBadSlot;
  auto* array = static_cast<SlotArray*>(t.key.get());
  if (value == nullptr) {
    if (array == nullptr || number > array->count) return SlotResult::kOk;
    array->values()[number - 1].store(nullptr, std::memory_order_relaxed);
    if (all_zero(array)) free_array(t, array);
    return SlotResult::kOk;
  }
  if (array == nullptr || number > array->count) {
    array = grow_array(t, array, number);
    if (array == nullptr) return SlotResult::kNoMemory;
  }
  array->values()[number - 1].store(value, std::memory_order_relaxed);
  return SlotResult::kOk;
}

SlotResult get_slot_value(SlotNumber number, void*& value) {
  SlotTable& t = table();
  platform::MutexLock hold(t.mutex);
  value = nullptr;
  if (!is_allocated(t, number)) return SlotResult::kBadSlot;
  value = own_slot_value(number);
  return SlotResult::kOk;
}

void* own_slot_value(SlotNumber number) {
  if (g_key_released.load(std::memory_order_relaxed)) return nullptr;
  SlotArray* array = t_own_array;
  if (array == nullptr || number == 0 || number > array->count) return nullptr;
  return array->values()[number - 1].load(std::memory_order_relaxed);
}

std::uint32_t slot_capacity() {
  SlotTable& t = table();
  platform::MutexLock hold(t.mutex);
  return t.words * kSlotGrowth;
}

bool thread_has_slot_array() { return table().key.get() != nullptr; }

namespace {

// Last of all exit functions: a thread that outlives the library (it was
// unloaded while the thread ran) must not call thread_ended when it ends.
void release_thread_slot_key(ThreadContext*) {
  g_key_released.store(true, std::memory_order_relaxed);
  table().key.release();
}

DRUV_EXIT_RECORD(release_thread_slot_key, 0);

}  // namespace

}  // namespace druv::rtcore
